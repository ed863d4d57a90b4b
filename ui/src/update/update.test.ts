import { describe, expect, it } from 'vitest';
import { formatBytes } from '../shared/format';
import { noticeFor, progressFraction, progressText, statusLine, type UpdateStatus } from './update';

const base: UpdateStatus = { state: 'idle', current: '2.1.1', version: '2.2.0', notes: 'notes', size: 3146431 };

describe('bytes and progress', () => {
  it.each([
    [0, '0 bytes'],
    [1023, '1023 bytes'],
    [1536, '1.5 KB'],
    [3146431, '3.0 MB'],
    [5 * 1024 ** 3, '5.0 GB'],
  ])('%d bytes read as %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it('gives done of total, or done alone when the total is unknown', () => {
    expect(progressText(1048576, 3146431)).toBe('1.0 MB of 3.0 MB');
    expect(progressText(1048576, 0)).toBe('1.0 MB');
    expect(progressFraction(1048576, 0)).toBeNull();
    expect(progressFraction(4, 2)).toBe(1);
  });
});

describe('the title bar notice', () => {
  it.each([
    ['idle', null],
    ['checking', null],
    ['none', null],
    ['available', 'update 2.2.0 is available'],
    ['downloading', 'downloading update 2.2.0…'],
    ['ready', 'update 2.2.0 is ready to install'],
    ['installing', 'installing update 2.2.0…'],
  ])('state %s', (state, line) => {
    expect(noticeFor({ ...base, state }, null)?.line ?? null).toBe(line);
  });

  it('stays hidden for the version put off, and shows for the next one', () => {
    expect(noticeFor({ ...base, state: 'ready' }, '2.2.0')).toBeNull();
    expect(noticeFor({ ...base, state: 'ready', version: '2.3.0' }, '2.2.0')).not.toBeNull();
  });

  it('keeps a failed download with its error, but not a failed check', () => {
    const failed = noticeFor({ ...base, state: 'error', error: 'download failed: the download stopped early' }, null);
    expect(failed?.error).toBe('download failed: the download stopped early');
    expect(failed?.canInstall).toBe(true);
    expect(noticeFor({ ...base, state: 'error', error: 'could not reach github, try again later' }, null)).toBeNull();
    expect(noticeFor({ ...base, state: 'available', version: '' }, null)).toBeNull();
  });
});

describe('the settings line', () => {
  it('says every error as the native side wrote it', () => {
    expect(statusLine({ ...base, state: 'error', error: 'not an installed copy, run C:\\x.exe yourself' })).toBe(
      'not an installed copy, run C:\\x.exe yourself',
    );
    expect(statusLine({ ...base, state: 'downloading', done: 1048576, total: 3146431 })).toBe(
      'downloading sonvey player 2.2.0… 1.0 MB of 3.0 MB',
    );
    expect(statusLine({ ...base, state: 'none' })).toBe('sonvey player is up to date');
  });
});
