import { nextTick, onScopeDispose, ref } from 'vue'
import { throttle } from 'lodash-es'
import { hasNativeHost, invoke, listen, type InstallResult, type InstallStatePayload } from '../bridge/native'
import { appInfoText, appInfoValue, installArguments } from '../config/appInfo'
import type { AppInfo, ViewState } from '../config/types'
import { useSpeed } from './useSpeed'
import { Phase, useTracker } from './useTracker'

type Translate = (key: string) => string

export const STATE_THROTTLE_MS = 150
export const QUIT_DELAY_MS = 300

/** The page's own failure texts: English keys of every translation table. */
export const PAGE_ERRORS = {
  noHost: 'The installer could not start.',
  productInfo: 'This installer is missing product information.',
} as const

function traceUrlFromInit(raw: unknown): string {
  try {
    const doc = typeof raw === 'string' ? JSON.parse(raw) : raw
    const url = doc?.env?.traceURL
    return typeof url === 'string' ? url : ''
  } catch {
    console.error('init result is not JSON')
    return ''
  }
}

function finite(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value)
}

/**
 * One installation as the page sees it: the view state, the texts and the commands behind them.
 * Call it in setup: its subscriptions and timers end with the calling scope.
 */
export function useInstall(appInfo: AppInfo, t: Translate) {
  const progressType = ref<ViewState>('getInfo')
  const message = ref('')
  const installInfo = ref('')
  const progress = ref(0)
  const speed = useSpeed()
  const tracker = useTracker(appInfo)

  // Subscriptions of the current attempt; a new attempt drops the old ones first,
  // so however often Retry is pressed only one result handler exists.
  let dropSubscriptions = () => {}
  let quitTimer: ReturnType<typeof setTimeout> | undefined
  // False once the owning scope has ended; work resuming after an await then stops.
  let active = true

  function applyState(payload: InstallStatePayload) {
    switch (payload.state) {
      case Phase.PARSE:
        tracker.postStateToTracker(Phase.PARSE)
        break
      case Phase.DOWNLOAD:
        // A missing percentage (nothing to download yet) leaves the bar where it is.
        if (finite(payload.progress)) progress.value = payload.progress
        progressType.value = 'download'
        installInfo.value = `${t('Downloading')}...`
        speed.setDownloadedBytes(((payload.total_bytes ?? 0) * (payload.progress ?? 0)) / 100)
        tracker.postStateToTracker(Phase.DOWNLOAD)
        break
      case Phase.INSTALL:
        progressType.value = 'install'
        if (finite(payload.progress)) progress.value = payload.progress
        installInfo.value = `${t('Installing')} ${payload.role ?? ''}, ${t('please be patient...')}`
        tracker.postStateToTracker(Phase.INSTALL)
        speed.stop()
        break
    }
  }

  async function applyResult(result: InstallResult) {
    progress.value = 100
    speed.stop()
    await nextTick()
    if (result.error) {
      progressType.value = 'error'
      message.value = result.message ?? ''
      tracker.postStateToTracker(Phase.ERROR)
      return
    }
    progressType.value = 'success'
    tracker.postStateToTracker(Phase.SUCCESS)
    if (appInfo.extraInfo) {
      try {
        await invoke('write_extra_app_info', {
          name: appInfoText(appInfo, 'name'),
          info: JSON.stringify(appInfoValue(appInfo, 'extraInfo')),
        })
      } catch (error) {
        // Without the file the product would start unconfigured; stay and let the user close.
        console.error('write_extra_app_info error:', error)
        return
      }
    }
    if (active) quitTimer = setTimeout(quitApp, QUIT_DELAY_MS)
  }

  function subscribeInstallEvents() {
    dropSubscriptions()
    // Progress within a phase is throttled; a change of phase never is. It first applies the
    // update still held, then itself at once, so the view and the tracker see every phase in
    // order even when events arrive in one burst (those held while the page was starting).
    const throttled = throttle(applyState, STATE_THROTTLE_MS, { leading: true, trailing: true })
    let phase: string | undefined
    const onState = (payload: InstallStatePayload) => {
      if (payload.state !== phase) {
        phase = payload.state
        throttled.flush()
        throttled.cancel()
      }
      throttled(payload)
    }
    const stopState = listen<InstallStatePayload>('install_state_changed', onState)
    const endStates = () => {
      stopState()
      throttled.cancel()
    }
    const stopResult = listen<InstallResult>('install_finished', (result) => {
      endStates()
      stopResult()
      void applyResult(result)
    })
    dropSubscriptions = () => {
      endStates()
      stopResult()
    }
  }

  function fail(text: string) {
    progressType.value = 'error'
    message.value = text
  }

  function startInstall() {
    const request = installArguments(appInfo)
    if ('missing' in request) {
      console.error('install error: no text in the product document for', request.missing.join(', '))
      fail(PAGE_ERRORS.productInfo)
      return
    }
    invoke('install', request.args).catch(() => {
      console.error('install error')
      progressType.value = 'error'
    })
    speed.start()
  }

  async function startAttempt() {
    progressType.value = 'getInfo'
    message.value = ''
    if (!hasNativeHost()) {
      console.error('init error: no native host')
      fail(PAGE_ERRORS.noHost)
      return
    }
    invoke('log', { message: 'frontend init' }).catch(() => {})
    subscribeInstallEvents()
    let raw: unknown
    try {
      raw = await invoke('init')
    } catch {
      console.error('init error')
      progressType.value = 'error'
      return
    }
    if (!active) return
    tracker.setOverride(traceUrlFromInit(raw))
    startInstall()
  }

  async function quitApp() {
    try {
      await invoke('quit_app')
      console.log('quit_app success')
    } catch (error) {
      console.error('quit_app error:', error)
    }
  }

  onScopeDispose(() => {
    active = false
    dropSubscriptions()
    speed.stop()
    clearTimeout(quitTimer)
  })

  return {
    progressType,
    message,
    installInfo,
    progress,
    downloadSpeed: speed.downloadSpeed,
    startAttempt,
    quitApp,
  }
}
