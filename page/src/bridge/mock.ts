// A scripted stand-in for the native side, which main.ts puts in place only on
// the dev server and in the screenshots build. `?mock=<scenario>` picks the script:
//   success (default)   a whole installation that ends well
//   error               the same, failing while installing, with a long message
//   getInfo | download | install   stop in that view and stay there
//   initError           `init` is rejected
// `window.__TESSEL_MOCK__` lets a driver emit events or press the close button.
import type { CloseRequest, EventEnvelope, InstallResult, InstallStatePayload, NativeHost } from './types'

type Step = { after: number; event: string; payload: InstallStatePayload | InstallResult }

const TOTAL = 186_646_528
const LONG_MESSAGE =
  'failed to install component engine: 7z exited with status 2 while extracting ' +
  '/Users/demo/Library/Application Support/Tessel Demo/installer-cache/engine-2.4.1.zip ' +
  'into /Users/demo/Library/Application Support/Tessel Demo/com.tessel.demo/engine (Data Error: not enough space on the disk)'

function state(s: InstallStatePayload['state'], role: string | null, progress: number | null, total: number | null) {
  return { state: s, role, progress, total_bytes: total }
}

function downloadSteps(until: number): Step[] {
  const steps: Step[] = [
    { after: 300, event: 'install_state_changed', payload: state('Parsing', null, null, null) },
    { after: 500, event: 'install_state_changed', payload: state('Downloading', null, 0, 0) },
  ]
  for (let p = 3; p <= until; p += 3) {
    steps.push({ after: 120, event: 'install_state_changed', payload: state('Downloading', null, p, TOTAL) })
  }
  return steps
}

function installSteps(): Step[] {
  return [
    { after: 300, event: 'install_state_changed', payload: state('Installing', 'engine', 0, 52_428_800) },
    { after: 900, event: 'install_state_changed', payload: state('Installing', 'plugins', 36, 52_428_800) },
    { after: 900, event: 'install_state_changed', payload: state('Installing', 'installer', null, null) },
  ]
}

function scenario(name: string, message: string): Step[] {
  const finished = (error: boolean): Step => ({
    after: 900,
    event: 'install_finished',
    payload: { error, message: error ? message : null },
  })
  switch (name) {
    case 'getInfo':
    case 'initError':
      return []
    case 'download':
      return downloadSteps(42)
    case 'install':
      return [...downloadSteps(99), ...installSteps().slice(0, 2)]
    case 'error':
      return [...downloadSteps(99), ...installSteps().slice(0, 1), finished(true)]
    default:
      return [...downloadSteps(99), ...installSteps(), finished(false)]
  }
}

export function createMockHost(): NativeHost {
  const params = new URLSearchParams(typeof location === 'undefined' ? '' : location.search)
  const name = params.get('mock') ?? 'success'
  const message = params.get('message') ?? LONG_MESSAGE
  const listeners = new Map<string, Set<(envelope: EventEnvelope) => void>>()
  const closeHandlers = new Set<(request: CloseRequest) => void>()
  let running = false

  function emit(event: string, payload: unknown) {
    for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload })
  }

  async function play(steps: Step[]) {
    running = true
    for (const step of steps) {
      await new Promise((resolve) => setTimeout(resolve, step.after))
      emit(step.event, step.payload)
    }
    running = false
  }

  const host: NativeHost = {
    async invoke(command, args) {
      console.info('[mock] invoke', command, args ?? {})
      switch (command) {
        case 'init':
          if (name === 'initError') throw new Error('init failed')
          return JSON.stringify({ env: { traceURL: params.get('trace') ?? '' } })
        case 'install':
          if (!running) void play(scenario(name, message))
          return null
        case 'log':
        case 'post_state_to_tracer':
        case 'write_extra_app_info':
        case 'quit_app':
          return null
        default:
          throw new Error(`command ${command} not found`)
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set())
      const set = listeners.get(event)!
      const own = (envelope: EventEnvelope) => handler(envelope)
      set.add(own)
      return () => set.delete(own)
    },
    async setSize(width, height) {
      console.info('[mock] setSize', width, height)
    },
    onCloseRequested(handler) {
      closeHandlers.add(handler)
      return () => closeHandlers.delete(handler)
    },
  }

  if (typeof window !== 'undefined') {
    Object.assign(window, {
      __TESSEL_MOCK__: {
        emit,
        requestClose() {
          let prevented = false
          for (const handler of [...closeHandlers]) handler({ preventDefault: () => (prevented = true) })
          return prevented
        },
      },
    })
  }
  return host
}
