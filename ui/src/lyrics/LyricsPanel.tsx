import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { details, requestDetail } from '../catalog/details';
import { Icon } from '../shared/Icon';
import { drawnInSoftware } from '../look/gpu';
import { currentSong, seek } from '../player/player';
import { saveSetting, textSetting } from '../settings/settings';
import { LyricsFollower } from './follower';
import { LyricsLines } from './LyricsLines';
import { layoutLyrics, seekTimeOf } from './timing';
import { atLyricsChanges } from './wake';

/** After the listener scrolls by hand, the panel stops following for this long. */
const HAND_SCROLL_MS = 5000;
const TEXT_SIZES = ['small', 'medium', 'large'] as const;

// Drawn in software, every frame of a smooth scroll is a composite of the window on the CPU.
const reducedMotion = () => drawnInSoftware.peek() || window.matchMedia('(prefers-reduced-motion: reduce)').matches;

export function LyricsPanel() {
  const song = currentSong.value;
  const entry = song ? details.value.get(song.id) : undefined;
  const detail = entry?.state === 'ready' ? entry.record : null;
  const layout = useMemo(() => layoutLyrics(detail), [detail]);
  const scroller = useRef<HTMLDivElement>(null);
  const linesRoot = useRef<HTMLDivElement>(null);
  const handUntil = useRef(0);
  const activeLine = useRef<HTMLElement | null>(null);
  const [following, setFollowing] = useState(true);
  // The listener's "follow" switch: off, the panel stays where it was put until asked back.
  const [follow, setFollow] = useState(true);
  const followRef = useRef(true);
  followRef.current = follow;
  const [intro, setIntro] = useState(false);
  const size = textSetting('lyricsSize', TEXT_SIZES, 'medium');

  const scrollToLine = (el: HTMLElement | null, smooth: boolean) => {
    const box = scroller.current;
    if (!box || !el) return;
    box.scrollTo({ top: el.offsetTop - box.clientHeight * 0.36, behavior: smooth && !reducedMotion() ? 'smooth' : 'auto' });
  };

  useEffect(() => {
    const root = linesRoot.current;
    if (!root || (layout.kind !== 'words' && layout.kind !== 'lines')) return;
    scroller.current?.scrollTo({ top: 0 });
    const follower = new LyricsFollower(
      layout,
      root,
      (line, el) => {
        activeLine.current = el;
        setIntro(line === -1);
        if (followRef.current && performance.now() >= handUntil.current) scrollToLine(el, true);
      },
      !drawnInSoftware.peek(),
    );
    const stopFollowing = atLyricsChanges(layout, (at, moving) => follower.update(at, moving));
    return () => {
      stopFollowing();
      follower.stop();
    };
  }, [layout]);

  useEffect(() => {
    if (song) requestDetail(song.id);
  }, [song?.id]);

  // A wheel, a touch, a press on the scroll bar or a paging key is the listener's hand.
  const byHand = () => {
    handUntil.current = performance.now() + HAND_SCROLL_MS;
    setFollowing(false);
  };
  useEffect(() => {
    if (following || !follow) return;
    const timer = setInterval(() => {
      if (performance.now() >= handUntil.current) {
        setFollowing(true);
        scrollToLine(activeLine.current, true);
      }
    }, 500);
    return () => clearInterval(timer);
  }, [following, follow]);

  const backToLine = () => {
    handUntil.current = 0;
    setFollowing(true);
    setFollow(true);
    scrollToLine(activeLine.current, true);
  };
  const toggleFollow = () => {
    if (follow) {
      setFollow(false);
      setFollowing(false);
    } else backToLine();
  };

  let body;
  if (!song)
    body = (
      <div class="panel-empty centred muted">
        <Icon name="lyrics" size={34} />
        <p>play a song and its lyrics follow along here, word by word where the catalog has the timing.</p>
      </div>
    );
  else if (!entry || entry.state === 'loading') body = <div class="panel-empty muted">fetching lyrics…</div>;
  else if (entry.state === 'error') body = <div class="panel-empty muted">lyrics unavailable: {entry.message}</div>;
  else if (layout.kind === 'none') body = <div class="panel-empty muted">no lyrics for this song.</div>;
  else
    body = (
      <div ref={linesRoot}>
        {(layout.kind === 'words' || layout.kind === 'lines') && (
          <div class={`lyric-intro${intro ? ' active' : ''}`} aria-hidden="true">
            <i />
            <i />
            <i />
          </div>
        )}
        <LyricsLines
          layout={layout}
          onLine={(line) => {
            const at = seekTimeOf(layout, line);
            if (at !== null) {
              backToLine();
              seek(at);
            }
          }}
        />
        {layout.kind === 'plain' && layout.startSec !== null && (
          <div class="muted small-note">the words begin about {Math.round(layout.startSec)} s in.</div>
        )}
      </div>
    );

  return (
    <div class="lyrics-panel">
      {song && layout.kind !== 'none' && (
        <div class="panel-marks">
          {layout.kind === 'words' && <span class="mark accent">word-timed</span>}
          {layout.kind === 'lines' && <span class="mark accent">line-timed</span>}
          {layout.kind === 'plain' && <span class="mark">not timed</span>}
          {layout.estimated && <span class="mark warn" title="the timings were estimated, not checked by hand">estimated</span>}
          {detail?.lyricsFrom === 'saved' && <span class="mark">saved</span>}
          <span class="panel-tools">
            {(layout.kind === 'words' || layout.kind === 'lines') && (
              <button class={`mark-button${follow ? ' on' : ''}`} data-action="lyrics-follow" aria-pressed={follow} title="scroll along with the song" onClick={toggleFollow}>
                follow
              </button>
            )}
            <span class="size-steps" role="group" aria-label="text size">
              {TEXT_SIZES.map((step) => (
                <button
                  key={step}
                  class={`mark-button size-${step}${size === step ? ' on' : ''}`}
                  data-action={`lyrics-size-${step}`}
                  aria-pressed={size === step}
                  aria-label={`${step} text`}
                  onClick={() => saveSetting('lyricsSize', step)}
                >
                  A
                </button>
              ))}
            </span>
          </span>
        </div>
      )}
      <div
        class={`lyrics-scroll text-${size}`}
        ref={scroller}
        onWheel={byHand}
        onTouchStart={byHand}
        onPointerDown={(e) => {
          if (e.target === e.currentTarget) byHand();
        }}
        onKeyDown={(e) => {
          if (['PageUp', 'PageDown', 'Home', 'End'].includes(e.key)) byHand();
        }}
        tabIndex={-1}
      >
        {body}
      </div>
      {(!following || !follow) && song && layout.kind !== 'none' && (
        <button class="pill small follow-again glass-strong" onClick={backToLine}>
          <Icon name="down" size={14} /> back to the current line
        </button>
      )}
    </div>
  );
}
