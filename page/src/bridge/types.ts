/** Payload of `install_state_changed`. */
export interface InstallStatePayload {
  state: 'Parsing' | 'Downloading' | 'Installing'
  role: string | null
  progress: number | null
  total_bytes: number | null
}

/** Payload of `install_finished`. */
export interface InstallResult {
  error: boolean
  message: string | null
}

export interface EventEnvelope<T = unknown> {
  event: string
  payload: T
}

export interface CloseRequest {
  preventDefault(): void
}

/** What the native side injects before any page script runs. */
export interface NativeHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (envelope: EventEnvelope) => void): () => void
  setSize(width: number, height: number): Promise<void>
  onCloseRequested(handler: (request: CloseRequest) => void): () => void
}
