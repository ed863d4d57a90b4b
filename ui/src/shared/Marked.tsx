import { matchRanges } from './text';

/** Text with the parts that match the search terms marked. Always rendered as text. */
export function Marked({ text, terms }: { text: string; terms?: readonly string[] | undefined }) {
  if (!terms || terms.length === 0) return <>{text}</>;
  const ranges = matchRanges(text, terms);
  if (ranges.length === 0) return <>{text}</>;
  const parts = [];
  let at = 0;
  for (const [start, end] of ranges) {
    if (start > at) parts.push(text.slice(at, start));
    parts.push(<mark key={start}>{text.slice(start, end)}</mark>);
    at = end;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}
