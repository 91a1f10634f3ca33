// The only module that knows about the host object. Everything else imports
// these functions, so tests and the dev server can swap the host underneath.
import type { CloseRequest, EventEnvelope, InstallResult, InstallStatePayload, NativeHost } from './types'

export type { CloseRequest, EventEnvelope, InstallResult, InstallStatePayload, NativeHost }

declare global {
  interface Window {
    __TESSEL__?: NativeHost
  }
}

// Stands where the host object should be when the window did not inject one:
// every command is rejected and no event ever arrives, so nothing can look
// like an installation.
const absentHost: NativeHost = {
  invoke: (command) => Promise.reject(new Error(`no native host for ${command}`)),
  listen: () => () => {},
  setSize: () => Promise.reject(new Error('no native host')),
  onCloseRequested: () => () => {},
}

let host: NativeHost = (typeof window !== 'undefined' && window.__TESSEL__) || absentHost

/** Whether a native side is there to talk to. */
export function hasNativeHost(): boolean {
  return host !== absentHost
}

/** Replaces the host; returns the previous one so a test can put it back. */
export function setNativeHost(next: NativeHost): NativeHost {
  const previous = host
  host = next
  return previous
}

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return host.invoke(command, args) as Promise<T>
}

export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  const unlisten = host.listen(event, (envelope) => handler(envelope.payload as T))
  let active = true
  return () => {
    if (!active) return
    active = false
    unlisten()
  }
}

export function setWindowSize(width: number, height: number): Promise<void> {
  return host.setSize(width, height)
}

export function onCloseRequested(handler: (request: CloseRequest) => void): () => void {
  return host.onCloseRequested(handler)
}
