// The page reads its zk:// data with XMLHttpRequest: this engine's fetch() refuses custom schemes.

export class XhrError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

export function getText(url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.onload = () => {
      // Custom schemes answer with status 0; http answers with a real one.
      if (xhr.status === 0 || (xhr.status >= 200 && xhr.status < 300)) resolve(xhr.responseText);
      else reject(new XhrError(`${url}: ${xhr.status}`, xhr.status));
    };
    xhr.onerror = () => reject(new XhrError(`${url}: not available`, xhr.status));
    xhr.send();
  });
}

export async function getJson<T>(url: string): Promise<T> {
  return JSON.parse(await getText(url)) as T;
}
