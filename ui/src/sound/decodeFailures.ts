// Songs whose samples could not be had. A failure holds while the song is prepared or playing, so a
// broken file is fetched and logged once, not on every look ahead; loading the song anew tries it
// again, as a download may have finished or a file been replaced since. A host that refuses CORS
// stays refused for the session.
export class DecodeFailures {
  private readonly failed = new Set<string>();
  private readonly refused = new Set<string>();

  has(url: string): boolean {
    return this.failed.has(url) || this.refused.has(url);
  }

  fail(url: string): void {
    this.failed.add(url);
  }

  refuse(url: string): void {
    this.refused.add(url);
  }

  /** The song is loaded to play: its samples are worth another try. */
  loading(url: string): void {
    this.failed.delete(url);
  }
}
