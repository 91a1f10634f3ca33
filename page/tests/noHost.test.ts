// Its own file: the page here runs on the bridge's default host, which any
// other test file replaces with a fake.
import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import App from '../src/App.vue'
import { hasNativeHost } from '../src/bridge/native'
import type { AppInfo, AppResource } from '../src/config/types'
import appInfo from '@product/appInfo.json'
import appResource from '@product/appResource.json'
import { createTranslator } from '../src/i18n'

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

it('without the window host the page shows why in the error view and never plays an installation', async () => {
  expect(window.__TESSEL__).toBeUndefined()
  expect(hasNativeHost()).toBe(false)
  const wrapper = mount(App, {
    props: { appInfo: appInfo as AppInfo, appResource: appResource as AppResource, theme: 'cyan' },
    global: { plugins: [createTranslator('en')] },
    attachTo: document.body,
  })
  const views: string[] = []
  const look = () => views.push(wrapper.find('#main > div').classes()[0])

  await vi.advanceTimersByTimeAsync(0)
  look()
  // Longer than any scripted run takes to reach its result.
  for (let second = 0; second < 60; second++) {
    await vi.advanceTimersByTimeAsync(1000)
    look()
  }
  await wrapper.find('button.retry').trigger('click')
  await vi.advanceTimersByTimeAsync(30_000)
  look()

  expect(new Set(views)).toEqual(new Set(['error']))
  expect(wrapper.find('.result.error .msg').text()).toBe('The installer could not start.')
  expect('__TESSEL_MOCK__' in window).toBe(false)
  wrapper.unmount()
})
