import { describe, expect, it } from 'vitest';
import { DecodeFailures } from './decodeFailures';

describe('decode failures', () => {
  it('hold while prepared and clear when the song is loaded anew', () => {
    const failures = new DecodeFailures();
    failures.fail('a');
    expect(failures.has('a')).toBe(true);
    expect(failures.has('b')).toBe(false);
    failures.loading('a');
    expect(failures.has('a')).toBe(false);
  });

  it('keep a host that refused CORS refused across loads', () => {
    const failures = new DecodeFailures();
    failures.refuse('a');
    failures.loading('a');
    expect(failures.has('a')).toBe(true);
  });
});
