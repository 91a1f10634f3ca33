import type { CloseRequest, EventEnvelope, NativeHost } from '../src/bridge/types'

export interface Call {
  command: string
  args?: Record<string, unknown>
}

type Responder = (args?: Record<string, unknown>) => unknown

/** A native side under the test's control: records every call and emits on demand. */
export class FakeHost implements NativeHost {
  calls: Call[] = []
  sizes: [number, number][] = []
  listeners = new Map<string, Set<(envelope: EventEnvelope) => void>>()
  closeHandlers = new Set<(request: CloseRequest) => void>()
  responders: Record<string, Responder> = {
    init: () => JSON.stringify({ env: { traceURL: '' } }),
  }

  async invoke(command: string, args?: Record<string, unknown>) {
    this.calls.push({ command, args })
    const respond = this.responders[command]
    return respond ? respond(args) : null
  }

  listen(event: string, handler: (envelope: EventEnvelope) => void) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set())
    const set = this.listeners.get(event)!
    const own = (envelope: EventEnvelope) => handler(envelope)
    set.add(own)
    return () => void set.delete(own)
  }

  async setSize(width: number, height: number) {
    this.sizes.push([width, height])
  }

  onCloseRequested(handler: (request: CloseRequest) => void) {
    this.closeHandlers.add(handler)
    return () => void this.closeHandlers.delete(handler)
  }

  emit(event: string, payload: unknown) {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, payload })
  }

  listenerCount(event: string) {
    return this.listeners.get(event)?.size ?? 0
  }

  /** Presses the window's close button; true when a handler kept the window open. */
  requestClose() {
    let prevented = false
    for (const handler of [...this.closeHandlers]) handler({ preventDefault: () => (prevented = true) })
    return prevented
  }

  commands(name: string) {
    return this.calls.filter((call) => call.command === name)
  }

  trackedStates() {
    return this.commands('post_state_to_tracer').map((call) => {
      const url = String(call.args?.url)
      // The query is appended as is, even after an existing one, so it is read by hand.
      return { url, state: /\?state=([^&]*)&nocache=\d+$/.exec(url)?.[1] ?? null }
    })
  }
}

export const downloading = (progress: number | null, total: number | null = 1_048_576) => ({
  state: 'Downloading',
  role: null,
  progress,
  total_bytes: total,
})

export const installing = (role: string, progress: number | null) => ({
  state: 'Installing',
  role,
  progress,
  total_bytes: null,
})

export const parsing = { state: 'Parsing', role: null, progress: null, total_bytes: null }
