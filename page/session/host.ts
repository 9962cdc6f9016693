// The page's side of the desktop host: named commands with JSON arguments and
// answers, and events the host raises in the page.
//
// Commands go through the WebKit script message handler "penrook", which
// answers with a promise of the command's JSON text or rejects with the
// command's error text. Events arrive as calls of window.__penrookHostEvent,
// which the host evaluates in the page; this module defines that function and
// passes each event to the listeners registered for its name. In a plain
// browser there is no host: isDesktop() is false and commands reject.

export type HostEventHandler = (payload: unknown) => void;

interface HostMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { penrook?: HostMessageHandler } };
    __penrookHostEvent?: (event: string, payload?: unknown) => void;
  }
}

export const NO_HOST_MESSAGE = "The desktop host is not available";

const listeners = new Map<string, Set<HostEventHandler>>();

function hostHandler(): HostMessageHandler | undefined {
  const handler = window.webkit?.messageHandlers?.penrook;
  return handler && typeof handler.postMessage === "function" ? handler : undefined;
}

/** True inside the desktop application, where host commands exist. */
export function isDesktop(): boolean {
  return hostHandler() !== undefined;
}

// WebKit has rejected with an Error in some versions and with the bare string
// in others; callers only ever see an Error carrying the command's text.
function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === "string") return new Error(reason);
  if (reason && typeof reason === "object" && "message" in reason) {
    return new Error(String((reason as { message: unknown }).message));
  }
  return new Error(String(reason));
}

// A pair, which stays, or a half on its own.
const SURROGATES = /[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g;

/** `text` with every half character (a surrogate without its partner) replaced by U+FFFD. */
export function wellFormed(text: string): string {
  // The engine's own where it has it; looked up at each call, so the fallback can be tested.
  const native = (String.prototype as { toWellFormed?: (this: string) => string }).toWellFormed;
  if (native) return native.call(text);
  return text.replace(SURROGATES, (match) => (match.length === 2 ? match : "\uFFFD"));
}

/**
 * A copy of a JSON value whose strings, keys included, are all well formed:
 * the host's JSON reader refuses half a character, so a command carrying one
 * (a save of a document holding one, an agent's reply) would fail.
 */
export function wellFormedJson(value: unknown): unknown {
  if (typeof value === "string") return wellFormed(value);
  if (Array.isArray(value)) return value.map(wellFormedJson);
  if (typeof value === "object" && value !== null) {
    return Object.fromEntries(
      Object.entries(value).map(([key, item]) => [wellFormed(key), wellFormedJson(item)]),
    );
  }
  return value;
}

/**
 * Runs the host command `name` with `args` and answers its decoded JSON
 * answer. Rejects with an Error whose message is the command's error text.
 */
export async function invokeHost<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const handler = hostHandler();
  if (!handler) throw new Error(NO_HOST_MESSAGE);
  let answer: unknown;
  try {
    answer = await handler.postMessage(
      JSON.stringify({ command: name, args: wellFormedJson(args) }),
    );
  } catch (reason) {
    throw asError(reason);
  }
  // The answer is JSON text; a shell that already decoded it passes through.
  return (typeof answer === "string" ? JSON.parse(answer) : answer) as T;
}

/** Calls `handler` on every host event `event`; the result unsubscribes. */
export function listenHost(event: string, handler: HostEventHandler): () => void {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(handler);
  return () => {
    const current = listeners.get(event);
    if (!current) return;
    current.delete(handler);
    if (current.size === 0) listeners.delete(event);
  };
}

function dispatchHostEvent(event: string, payload?: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  // A copy, so a handler may unsubscribe itself; one failing handler must not
  // keep the others from hearing the event, and its error still surfaces.
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

window.__penrookHostEvent = dispatchHostEvent;
