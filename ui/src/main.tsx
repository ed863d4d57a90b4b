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

// Started before the first render, which its handshake and requests then overlap.
void boot();
render(<App />, document.getElementById('app')!);
