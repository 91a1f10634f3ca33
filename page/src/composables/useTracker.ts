import { invoke } from '../bridge/native'
import { appInfoValue } from '../config/appInfo'
import type { AppInfo, TraceUrls } from '../config/types'

export const Phase = {
  PARSE: 'Parsing',
  DOWNLOAD: 'Downloading',
  INSTALL: 'Installing',
  ERROR: 'error',
  SUCCESS: 'success',
  NONE: 'none',
} as const

export type PhaseText = (typeof Phase)[keyof typeof Phase]

const traceKey: Partial<Record<PhaseText, keyof TraceUrls>> = {
  [Phase.DOWNLOAD]: 'download',
  [Phase.INSTALL]: 'install',
  [Phase.SUCCESS]: 'success',
  [Phase.ERROR]: 'error',
}

/** Reports each phase change once to the tracking page. */
export function useTracker(appInfo: AppInfo) {
  let lastPhase: PhaseText = Phase.NONE
  let override = ''

  function setOverride(url: string) {
    override = url
  }

  function urlFor(phase: PhaseText): string {
    if (override) return override
    const key = traceKey[phase]
    const trace = appInfoValue(appInfo, 'trace') as TraceUrls | undefined
    return (key && trace && typeof trace === 'object' && trace[key]) || ''
  }

  function postStateToTracker(phase: PhaseText) {
    if (phase === lastPhase) return
    lastPhase = phase
    try {
      const url = urlFor(phase)
      if (!url) return
      invoke('post_state_to_tracer', { url: `${url}?state=${phase}&nocache=${Date.now()}` }).catch(() =>
        console.error('can not postStateToTracker'),
      )
    } catch {
      console.error('can not postStateToTracker')
    }
  }

  return { postStateToTracker, setOverride }
}
