import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureNetwork, isConnectionError, noteRefresh, offline, refreshCatalogNow, reportOffline, reportOnline, retryDelay, retryNow } from './network';

describe('isConnectionError', () => {
  it.each([
    ['cannot connect: Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused', true],
    ['connect timed out: Connection timed out after 10001 milliseconds', true],
    ['read timed out: no data for 20 s', true],
    ['connection broken: Recv failure: Connection reset by peer', true],
    ['request failed: Could not resolve host: example.invalid', true],
    ['net::ERR_CONNECTION_REFUSED', true],
    ['http 404 not found', false],
    ['unreadable details', false],
    ['MEDIA_ELEMENT_ERROR: Format error', false],
  ])('%s', (text, want) => {
    expect(isConnectionError(text)).toBe(want);
  });
});

describe('the offline state', () => {
  const retries = vi.fn();
  beforeEach(() => {
    vi.useFakeTimers();
    retries.mockReset();
    configureNetwork(retries, () => undefined);
  });
  afterEach(() => {
    noteRefresh(null);
    reportOnline();
    vi.useRealTimers();
  });

  it('retries on its own, waiting longer after each failed try, until one succeeds', () => {
    reportOffline('catalog', 'cannot connect: refused');
    expect(offline.value?.details).toEqual(['catalog: cannot connect: refused']);
    const tryAfter = (seconds: number) => {
      vi.advanceTimersByTime(seconds * 1000 - 1);
      const before = retries.mock.calls.length;
      vi.advanceTimersByTime(1);
      expect(retries.mock.calls.length).toBe(before + 1);
      expect(offline.value?.retrying).toBe(true);
      reportOffline('catalog', 'cannot connect: refused');
      noteRefresh('cannot connect: refused');
    };
    tryAfter(retryDelay(0));
    tryAfter(retryDelay(1));
    tryAfter(retryDelay(2));
    reportOnline();
    expect(offline.value).toBeNull();
    vi.advanceTimersByTime(60_000);
    expect(retries).toHaveBeenCalledTimes(3);
  });

  it('other failures while waiting add details without hurrying or delaying the next try', () => {
    reportOffline('catalog', 'a');
    vi.advanceTimersByTime(1000);
    reportOffline('audio', 'b');
    reportOffline('details', 'c');
    expect(offline.value?.details).toEqual(['catalog: a', 'audio: b', 'details: c']);
    vi.advanceTimersByTime(retryDelay(0) * 1000 - 1000);
    expect(retries).toHaveBeenCalledTimes(1);
  });

  it('"retry now" tries at once, and not again while that try runs', () => {
    reportOffline('catalog', 'a');
    retryNow();
    expect(retries).toHaveBeenCalledTimes(1);
    expect(offline.value?.nextTry).toBeNull();
    refreshCatalogNow();
    retryNow();
    expect(retries).toHaveBeenCalledTimes(1);
    noteRefresh('a');
    refreshCatalogNow();
    expect(retries).toHaveBeenCalledTimes(2);
  });

  it.each([[0, 3], [1, 6], [4, 30], [10, 30]])('after %i failed tries it waits %i s', (tries, seconds) => {
    expect(retryDelay(tries)).toBe(seconds);
  });
});
