import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import App from '../src/App.vue'
import { setNativeHost } from '../src/bridge/native'
import type { AppInfo, AppResource } from '../src/config/types'
import appInfo from '@product/appInfo.json'
import appResource from '@product/appResource.json'
import { createTranslator } from '../src/i18n'
import { FakeHost, downloading, installing, parsing } from './fakeHost'

let host: FakeHost
let wrapper: VueWrapper | undefined

async function mountApp(options: { tag?: string; info?: AppInfo; resource?: AppResource } = {}) {
  setNativeHost(host)
  wrapper = mount(App, {
    props: { appInfo: options.info ?? appInfo, appResource: options.resource ?? appResource, theme: 'cyan' },
    global: { plugins: [createTranslator(options.tag ?? 'en')] },
    attachTo: document.body,
  })
  await vi.advanceTimersByTimeAsync(0)
  return wrapper
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms)
const view = () => {
  const main = wrapper!.find('#main > div')
  return main.exists() ? main.classes()[0] : ''
}
const bar = () => Number(wrapper!.find('[role="progressbar"]').attributes('aria-valuenow'))
const statusLine = () => wrapper!.find('.status').text()
const emitState = (payload: unknown) => host.emit('install_state_changed', payload)
const finish = (error: boolean, message: string | null = null) => host.emit('install_finished', { error, message })

beforeEach(() => {
  vi.useFakeTimers()
  host = new FakeHost()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('start of an attempt', () => {
  it('sizes the window, logs, subscribes before init, then installs with the six product values', async () => {
    let subscribedAtInit = [0, 0]
    host.responders.init = () => {
      subscribedAtInit = [host.listenerCount('install_state_changed'), host.listenerCount('install_finished')]
      return '{"env":{"traceURL":""}}'
    }
    await mountApp()
    expect(host.sizes).toEqual([[588, 388]])
    expect(host.calls.map((call) => call.command)).toEqual(['log', 'init', 'install'])
    expect(host.calls[0].args).toEqual({ message: 'frontend init' })
    expect(subscribedAtInit).toEqual([1, 1])
    expect(host.commands('install')[0].args).toEqual({
      name: 'Tessel Demo',
      appId: 'com.tessel.demo',
      feedUrl: 'https://updates.example.com/demo/latest-mac.yml',
      business: 'tools',
      product: 'demo',
      brand: 'tessel',
    })
    expect(view()).toBe('info')
    expect(wrapper!.find('.info').text()).toBe('Retrieving installation info, please be patient...')
  })

  it.each([
    ['init', false],
    ['install', true],
  ])('a rejected %s shows the error view; Retry starts over', async (command, installCalled) => {
    host.responders[command] = () => Promise.reject(new Error('no'))
    await mountApp()
    expect(view()).toBe('error')
    expect(host.commands('install').length > 0).toBe(installCalled)
    expect(wrapper!.find('.result.error .msg').text()).toBe('')

    delete host.responders[command]
    if (command === 'init') host.responders.init = () => '{"env":{"traceURL":""}}'
    await wrapper!.find('button.retry').trigger('click')
    await tick(0)
    expect(view()).toBe('info')
    expect(host.commands('init')).toHaveLength(2)
    expect(host.listenerCount('install_finished')).toBe(1)
  })

  it('merges the slide texts: German slides in German, other languages in English', async () => {
    await mountApp({ tag: 'de-CH' })
    expect(wrapper!.find('.slide-text').text()).toBe('Alle Werkzeuge an einem Ort')
    wrapper!.unmount()
    await mountApp({ tag: 'ko-KR' })
    expect(wrapper!.find('.slide-text').text()).toBe('All your tools, ready in one place')
  })
})

describe('product document', () => {
  // A changed copy of the shipped document; undefined deletes the key.
  function changed(change: Record<string, unknown>, macChange: Record<string, unknown> = {}): AppInfo {
    const strip = (doc: Record<string, unknown>) =>
      Object.fromEntries(Object.entries(doc).filter(([, value]) => value !== undefined))
    return strip({ ...appInfo, ...change, mac: strip({ ...appInfo.mac, ...macChange }) }) as AppInfo
  }

  it.each([
    ['brand missing', changed({ brand: undefined })],
    ['brand a number', changed({ brand: 7 })],
    ['name null, with none in the block', changed({ name: null })],
    ['app empty', changed({ app: '' })],
    ['business blank', changed({ business: '  ' })],
    ['appId an object', changed({ appId: { id: 'com.tessel.demo' } })],
    ['feedURL missing', changed({}, { feedURL: undefined })],
    ['feedURL null', changed({}, { feedURL: null })],
    ['feedURL a number', changed({}, { feedURL: 42 })],
  ])('%s: the error view says so, and nothing is installed', async (_, info) => {
    await mountApp({ info, tag: 'de' })
    expect(view()).toBe('error')
    expect(wrapper!.find('.result.error .msg').text()).toBe('Diesem Installationsprogramm fehlen die Produktinformationen.')
    expect(host.commands('install')).toHaveLength(0)

    await wrapper!.find('button.retry').trigger('click')
    await tick(0)
    expect(view()).toBe('error')
    expect(host.commands('install')).toHaveLength(0)
  })

  it('sends an empty feedURL as it is: the native side then takes its override or the fallback feed', async () => {
    await mountApp({ info: changed({}, { feedURL: '' }) })
    expect(view()).toBe('info')
    expect(host.commands('install')[0].args).toMatchObject({ feedUrl: '', brand: 'tessel', product: 'demo' })
  })
})

describe('state events', () => {
  it('a burst 20 ms apart updates at most every 150 ms and applies the last event', async () => {
    await mountApp()
    const applied: number[] = []
    for (let p = 1; p <= 10; p++) {
      emitState(downloading(p))
      await tick(0)
      if (applied.at(-1) !== bar()) applied.push(bar())
      await tick(20)
      if (applied.at(-1) !== bar()) applied.push(bar())
    }
    await tick(300)
    if (applied.at(-1) !== bar()) applied.push(bar())
    expect(applied).toEqual([1, 8, 10])
    expect(statusLine()).toBe('Downloading...')
  })

  it('a result drops a held update and makes no further report', async () => {
    await mountApp()
    emitState(installing('engine', 10))
    await tick(20)
    emitState(installing('codecs', 50))
    await tick(20)
    finish(true, 'disk full')
    await tick(500)
    expect(view()).toBe('error')
    expect(wrapper!.find('.result.error .msg').text()).toBe('disk full')
    expect(host.trackedStates().map((s) => s.state)).toEqual(['Installing', 'error'])
  })

  it('never loses a phase to the throttle: a burst shows and reports each phase in order', async () => {
    host.responders.init = () => JSON.stringify({ env: { traceURL: 'https://trace.example/t' } })
    await mountApp()
    const lines: string[] = []
    // What an installation that ran ahead of the page sends the moment the page asks.
    for (const payload of [parsing, downloading(0), downloading(40), downloading(100), installing('installer', null)]) {
      emitState(payload)
      await tick(0)
      const line = wrapper!.find('.status').exists() ? statusLine() : ''
      if (lines.at(-1) !== line) lines.push(line)
    }
    finish(false)
    await tick(0)
    expect(host.trackedStates().map((s) => s.state)).toEqual(['Parsing', 'Downloading', 'Installing', 'success'])
    expect(lines.slice(1)).toEqual(['Downloading...', 'Installing installer, please be patient...'])
  })

  it('shows installing with the role and keeps the bar when a percentage is missing', async () => {
    await mountApp({ tag: 'de' })
    emitState(installing('engine', 36))
    await tick(200)
    expect(view()).toBe('install')
    expect(statusLine()).toBe('Wird installiert ... engine, Warten Sie bitte ...')
    expect(bar()).toBe(36)
    emitState(installing('installer', null))
    await tick(200)
    expect(bar()).toBe(36)
    expect(wrapper!.find('.speed').exists()).toBe(false)
  })

  it('shows the average speed since install while downloading', async () => {
    await mountApp()
    emitState(downloading(50, 2_048_000))
    await tick(1000)
    expect(wrapper!.find('.speed').text()).toBe('1000.00 KB/s')
    emitState(downloading(100, 2_050_048))
    await tick(1000)
    expect(wrapper!.find('.speed').text()).toBe('0.98 MB/s')
  })

  it('after a Retry shows no speed until the new attempt has counted one second', async () => {
    await mountApp()
    emitState(downloading(50, 2_048_000))
    await tick(1000)
    expect(wrapper!.find('.speed').text()).toBe('1000.00 KB/s')
    finish(true, 'connection reset')
    await tick(0)

    await wrapper!.find('button.retry').trigger('click')
    await tick(0)
    emitState(downloading(10, 1_024_000))
    await tick(200)
    expect(wrapper!.find('.speed').text()).toBe('')
    await tick(800)
    expect(wrapper!.find('.speed').text()).toBe('100.00 KB/s')
  })
})

describe('tracking reports', () => {
  it('reports each phase change once, to the phase URL of the product document', async () => {
    await mountApp()
    for (const payload of [parsing, downloading(1), downloading(2), installing('engine', 0), downloading(100)]) {
      emitState(payload)
      await tick(200)
    }
    finish(false)
    await tick(0)
    const reports = host.trackedStates()
    expect(reports.map((r) => r.state)).toEqual(['Downloading', 'Installing', 'Downloading', 'success'])
    expect(reports[1].url).toMatch(/^https:\/\/www\.example\.com\/track\/demo\/mac\/install\?state=Installing&nocache=\d+$/)
    expect(reports[3].url).toMatch(/^https:\/\/www\.example\.com\/track\/demo\/mac\/success\?state=success&nocache=\d+$/)
  })

  it('sends every phase, Parsing included, to the URL that init overrides', async () => {
    host.responders.init = () => JSON.stringify({ env: { traceURL: 'https://trace.example/t?x=1' } })
    await mountApp()
    for (const payload of [parsing, downloading(1), installing('engine', 0)]) {
      emitState(payload)
      await tick(200)
    }
    finish(true, 'boom')
    await tick(0)
    const reports = host.trackedStates()
    expect(reports.map((r) => r.state)).toEqual(['Parsing', 'Downloading', 'Installing', 'error'])
    for (const report of reports) expect(report.url).toMatch(/^https:\/\/trace\.example\/t\?x=1\?state=\w+&nocache=\d+$/)
  })

  it('keeps going when a report is rejected', async () => {
    host.responders.post_state_to_tracer = () => Promise.reject(new Error('gone'))
    await mountApp()
    emitState(downloading(5))
    await tick(200)
    expect(view()).toBe('install')
    expect(bar()).toBe(5)
    expect(console.error).toHaveBeenCalledWith('can not postStateToTracker')
  })
})

describe('results', () => {
  it('after a failure and a Retry, success shows no old text and writes and quits once', async () => {
    await mountApp()
    finish(true, 'failed to download component engine')
    await tick(0)
    expect(wrapper!.find('.result.error .msg').text()).toBe('failed to download component engine')

    await wrapper!.find('button.retry').trigger('click')
    await tick(0)
    expect(host.listenerCount('install_finished')).toBe(1)
    finish(false)
    await tick(299)
    expect(view()).toBe('success')
    expect(wrapper!.find('.result.success .msg').text()).toBe('')
    expect(wrapper!.find('button.ok').text()).toBe('OK')
    expect(host.commands('write_extra_app_info').map((call) => call.args)).toEqual([
      { name: 'Tessel Demo', info: JSON.stringify(appInfo.extraInfo) },
    ])
    expect(host.commands('quit_app')).toHaveLength(0)
    await tick(1)
    finish(false)
    await tick(1000)
    expect(host.commands('quit_app')).toHaveLength(1)
    expect(host.commands('write_extra_app_info')).toHaveLength(1)
  })

  it('quits without writing when extraInfo sits only in the platform block', async () => {
    const { extraInfo, ...rest } = appInfo
    await mountApp({ info: { ...rest, mac: { ...rest.mac, extraInfo } } })
    finish(false)
    await tick(300)
    expect(host.commands('write_extra_app_info')).toHaveLength(0)
    expect(host.commands('quit_app')).toHaveLength(1)
  })

  it('stays in the success view when the extra-info write is rejected', async () => {
    host.responders.write_extra_app_info = () => Promise.reject(new Error('read-only'))
    await mountApp()
    finish(false)
    await tick(1000)
    expect(view()).toBe('success')
    expect(host.commands('quit_app')).toHaveLength(0)
  })

  it.each([
    ['Retry', 'Wiederholen'],
    ['7z exited with status 2', '7z exited with status 2'],
  ])('translates a message that is a key, shows others verbatim: %j', async (message, shown) => {
    await mountApp({ tag: 'de' })
    finish(true, message)
    await tick(0)
    expect(wrapper!.find('.result.error .msg').text()).toBe(shown)
    expect(wrapper!.find('.result.error img').attributes('src')).toBe('/cyan/error.png')
  })
})

describe('window guard', () => {
  const dialog = () => document.querySelector('.close-dialog')

  it('turns the close button into the dialog; Escape, overlay and Continue close it; Quit quits', async () => {
    await mountApp()
    for (const dismiss of ['escape', 'overlay', 'continue', 'icon']) {
      expect(host.requestClose()).toBe(true)
      await tick(0)
      expect(dialog()?.textContent).toContain('Are you sure you want to exit the installation?')
      if (dismiss === 'escape') document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
      if (dismiss === 'overlay') {
        const overlay = document.querySelector('.close-dialog-overlay')!
        overlay.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }))
        overlay.dispatchEvent(new MouseEvent('click', { bubbles: true }))
      }
      if (dismiss === 'continue') (document.querySelector('.close-dialog .continue') as HTMLElement).click()
      if (dismiss === 'icon') (document.querySelector('.close-dialog .close') as HTMLElement).click()
      await tick(50)
      expect(dialog(), dismiss).toBeNull()
    }
    expect(host.commands('quit_app')).toHaveLength(0)

    host.requestClose()
    await tick(0)
    ;(document.querySelector('.close-dialog .quit') as HTMLElement).click()
    await tick(0)
    expect(host.commands('quit_app')).toHaveLength(1)
  })

  it('blocks the context menu and F5 only', async () => {
    await mountApp()
    const fire = (event: Event) => (document.body.dispatchEvent(event), event.defaultPrevented)
    expect(fire(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))).toBe(true)
    expect(fire(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }))).toBe(true)
    expect(fire(new KeyboardEvent('keydown', { key: 'F6', bubbles: true, cancelable: true }))).toBe(false)
  })
})

describe('unmounting', () => {
  const unmount = () => {
    wrapper!.unmount()
    wrapper = undefined
  }

  it('mid-download lets go of the host, the document and every timer', async () => {
    await mountApp()
    emitState(downloading(10))
    emitState(downloading(20))
    await tick(0)
    expect(vi.getTimerCount()).toBeGreaterThan(0)
    unmount()
    expect(host.listenerCount('install_state_changed')).toBe(0)
    expect(host.listenerCount('install_finished')).toBe(0)
    expect(host.requestClose()).toBe(false)
    const fire = (event: Event) => (document.body.dispatchEvent(event), event.defaultPrevented)
    expect(fire(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))).toBe(false)
    expect(fire(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }))).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
  })

  it.each([
    ['while init is pending', 'init', 'install'],
    ['while the extra info is being written', 'write_extra_app_info', 'quit_app'],
    ['within the quit delay', null, 'quit_app'],
  ])('%s sends no further command', async (_, pending, command) => {
    let release = () => {}
    if (pending) host.responders[pending] = () => new Promise<string>((resolve) => (release = () => resolve('{}')))
    await mountApp()
    if (pending !== 'init') {
      finish(false)
      await tick(0)
    }
    unmount()
    release()
    await tick(1000)
    expect(host.commands(command)).toHaveLength(0)
    expect(vi.getTimerCount()).toBe(0)
  })
})
