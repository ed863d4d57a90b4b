import { bridge } from '../bridge/handle';
import { linkParts } from './links';

/** The address as the browser writes it (lower-case scheme and host). */
function normalised(url: string): string {
  try {
    return new URL(url).href;
  } catch {
    return url;
  }
}

export function SourceText({ text }: { text: string }) {
  return (
    <>
      {linkParts(text).map((part, i) =>
        part.url ? (
          <button key={i} class="link external" title={part.url} onClick={() => bridge()?.openExternal(normalised(part.url!))}>
            {part.text}
          </button>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}
