// The only module that knows about the host object. Everything else imports
// these functions, so tests and the plain browser can swap the host underneath.
import { createMockHost } from './mock'
import type { CloseRequest, EventEnvelope, InstallResult, InstallStatePayload, NativeHost } from './types'

export type { CloseRequest, EventEnvelope, InstallResult, InstallStatePayload, NativeHost }

declare global {
  interface Window {
    __TESSEL__?: NativeHost
  }
}

let host: NativeHost =
  typeof window !== 'undefined' && window.__TESSEL__ ? window.__TESSEL__ : createMockHost()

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
