import { describe, expect, it } from 'vitest';
import { linkParts } from './links';

describe('links in catalog text', () => {
  it.each([
    ['Leak', [{ text: 'Leak' }]],
    ['https://x.test/a?b=1', [{ text: 'https://x.test/a?b=1', url: 'https://x.test/a?b=1' }]],
    ['see http://x.test/p. then', [{ text: 'see ' }, { text: 'http://x.test/p', url: 'http://x.test/p' }, { text: '. then' }]],
    ['(HTTPS://X.test)', [{ text: '(' }, { text: 'HTTPS://X.test', url: 'HTTPS://X.test' }, { text: ')' }]],
    ['javascript:alert(1) file:///etc/passwd mailto:a@b', [{ text: 'javascript:alert(1) file:///etc/passwd mailto:a@b' }]],
  ])('%j', (text, parts) => {
    expect(linkParts(text)).toEqual(parts);
  });
});
