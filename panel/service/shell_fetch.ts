// The fetch function over the shell's HTTP facility: the exchange runs in the
// native process (outside the web view's cross-origin rules), and the shell
// refuses every URL its allow-list does not cover.
import type { Shell } from '../shell/shell';
import type { FetchLike, FetchOptions, FetchResponse } from './api_client';

/** Ids only need to be unique within the page, so one counter serves every shell. */
let lastRequestId = 0;

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new Error('the request was cancelled');
}

/** Case-insensitive lookup over the header list; repeated headers are joined with ", ". */
function headerLookup(headers: unknown): FetchResponse['headers'] {
  const list = Array.isArray(headers) ? (headers as Array<[string, string]>) : [];
  return {
    get(name: string): string | null {
      const wanted = name.toLowerCase();
      const values = list
        .filter((entry) => Array.isArray(entry) && String(entry[0]).toLowerCase() === wanted)
        .map((entry) => String(entry[1]));
      return values.length > 0 ? values.join(', ') : null;
    },
  };
}

/**
 * The fetch function the panel hands to its ApiClient. The signal cancels the
 * native request whether it is still waiting for the head or reading the
 * body, and makes the pending promise reject.
 */
export function shellFetch(shell: Pick<Shell, 'httpSend' | 'httpBody' | 'httpCancel'>): FetchLike {
  return async (url: string, options: FetchOptions = {}): Promise<FetchResponse> => {
    const { signal } = options;
    if (signal?.aborted) throw abortReason(signal);

    const id = ++lastRequestId;
    // Open until the body has been read or the exchange failed or was cancelled.
    let open = true;
    const pending = new Set<(reason: unknown) => void>();
    const onAbort = () => {
      if (!open) return;
      close();
      shell.httpCancel(id);
      for (const reject of pending) reject(abortReason(signal!));
    };
    const close = () => {
      open = false;
      signal?.removeEventListener('abort', onAbort);
    };
    signal?.addEventListener('abort', onAbort);

    // Starts a step of the exchange at once (so a cancel can never overtake
    // it) and rejects with the abort reason once the signal fired, whatever
    // the shell does.
    const guarded = <T>(start: () => Promise<T>): Promise<T> => {
      if (signal?.aborted) return Promise.reject(abortReason(signal));
      return new Promise<T>((resolve, reject) => {
        pending.add(reject);
        let started: Promise<T>;
        try {
          started = start();
        } catch (error) {
          started = Promise.reject(error);
        }
        started.then(resolve, reject).finally(() => pending.delete(reject));
      });
    };

    let head;
    try {
      head = await guarded(() =>
        shell.httpSend(id, {
          url,
          method: options.method ?? 'GET',
          headers: Object.entries(options.headers ?? {}),
          body: options.body ?? null,
        }),
      );
    } catch (error) {
      close();
      throw error;
    }

    let body: Promise<string> | null = null;
    return {
      status: head.status,
      headers: headerLookup(head.headers),
      text: () =>
        (body ??= guarded(() => shell.httpBody(id)).finally(close)),
    };
  };
}
