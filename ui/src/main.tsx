import { render } from 'preact';
import './look/look.css';
import './frame/frame.css';
import './search/search.css';
import './app/app.css';
import './browse/browse.css';
import './player/player.css';
import './lyrics/lyrics.css';
import { App } from './app/App';
import { boot } from './app/boot';

/** The longest the first render waits for Inter: a font that never comes must not hold the page. */
const FONT_WAIT_MS = 400;

// The first layout waits for Inter (index.html asks for it while parsing). Laid out before it was
// in, every text was shaped in the fallback font first, whose sizes and weights the engine asks the
// system about one by one, and then again in Inter. The channel opens meanwhile.
void boot();
void Promise.race([document.fonts.load('14px Inter'), new Promise((done) => setTimeout(done, FONT_WAIT_MS))])
  .catch(() => undefined)
  .then(() => render(<App />, document.getElementById('app')!));
