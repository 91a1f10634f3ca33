import { describe, expect, it } from 'vitest'
import { appInfoText, appInfoValue, installArguments } from '../src/config/appInfo'
import { chooseTheme, themeImage, themeSheet } from '../src/config/theme'
import type { AppInfo } from '../src/config/types'
import appInfo from '@product/appInfo.json'
import appResource from '@product/appResource.json'
import productDocuments from './fixtures/productDocuments.json'

// The native build reads the same table (tests/product_info), so a silent installation sends
// what the page would.
describe('installArguments', () => {
  it.each(productDocuments.map((c) => [c.case, c] as const))('%s', (_, { document, expected }) => {
    expect(installArguments(document as unknown as AppInfo)).toEqual(expected)
  })
})

describe('appInfoValue', () => {
  const doc: AppInfo = {
    name: '',
    appId: 'com.top.id',
    app: 'top',
    extraInfo: 0,
    feedURL: undefined,
    mac: { name: 'From Mac', appId: 'com.mac.id', feedURL: 'https://feed.example/mac.yml', extraInfo: { a: 1 } },
    win: { feedURL: 'https://feed.example/win.yml' },
  }

  it.each([
    ['name', 'From Mac'],
    ['appId', 'com.top.id'],
    ['app', 'top'],
    ['feedURL', 'https://feed.example/mac.yml'],
    ['extraInfo', { a: 1 }],
    ['brand', undefined],
  ])('%s gives %j', (key, value) => {
    expect(appInfoValue(doc, key)).toEqual(value)
  })

  it('works without a platform block', () => {
    expect(appInfoValue({ name: 'Only Top' }, 'name')).toBe('Only Top')
    expect(appInfoText({}, 'brand')).toBe('')
  })
})

const sheets = import.meta.glob<string>('../src/styles/themes/*.css', { query: '?raw', import: 'default', eager: true })

describe('theme choice', () => {
  it.each([
    [{}, 'blue'],
    [{ theme: '' }, 'blue'],
    [{ theme: 'green' }, 'green'],
    [{ theme: 'red' }, 'red'],
  ])('%j gives %s', (doc, theme) => {
    expect(chooseTheme(doc)).toBe(theme)
  })

  it('loads the blue colours for an unknown name but looks for its own pictures', () => {
    expect(themeSheet('red')).toBe('blue')
    expect(['blue', 'green', 'orange', 'cyan'].map(themeSheet)).toEqual(['blue', 'green', 'orange', 'cyan'])
    expect(themeImage('red', 'error')).toBe('/red/error.png')
    expect(themeImage('cyan', 'succeed')).toBe('/cyan/succeed.png')
  })

  const colours: Record<string, string[]> = {
    '--primary-color': ['#052D62', '#1F382B', '#3D3024', '#1F382B'],
    '--header-bg-color': ['#f5faff', '#E6FEF2', '#FFF6F2', '#f5feff'],
    '--win-title': ['rgba(0, 0, 0, .9)', 'rgba(0, 0, 0, .9)', 'rgba(0, 0, 0, .9)', 'rgba(0, 0, 0, .9)'],
    '--primary-btn-default': ['#0781FC', '#0BC86C', '#FD8200', '#20CDB9'],
    '--primary-btn-hover': ['#309FFF', '#2CD47D', '#FF9F29', '#28D1BE'],
    '--primary-btn-active': ['#0064D6', '#00A158', '#D66800', '#18AB9F'],
    '--win-close-hover': ['#D9D9D9', '#D9D9D9', '#D9D9D9', '#D9D9D9'],
    '--win-close-active': ['#BFBFBF', '#BFBFBF', '#BFBFBF', '#BFBFBF'],
    '--progress-bar-color': ['#0781FC', '#0BC86C', '#FD8200', '#20CDB9'],
    '--progress-bg-color': ['#E1F1FF', '#CFE7DB', '#FFEFDE', '#B8F9F1'],
  }

  it.each(['blue', 'green', 'orange', 'cyan'].map((theme, column) => [theme, column] as const))(
    'the %s sheet defines exactly its ten colours',
    (theme, column) => {
      const css = sheets[`../src/styles/themes/${theme}.css`]
      const defined = Object.fromEntries([...css.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]))
      expect(defined).toEqual(Object.fromEntries(Object.entries(colours).map(([name, values]) => [name, values[column]])))
    },
  )
})

describe('shipped documents', () => {
  it('keep name and appId at the top level for the native build', () => {
    expect(appInfo.name).toBe('Tessel Demo')
    expect(appInfo.appId).toBe('com.tessel.demo')
  })

  it('carry the shipped look', () => {
    expect(appResource.theme).toBe('cyan')
    expect(appResource.window).toEqual({ width: 588, height: 438 })
    expect(appResource.carousel.map((slide) => [slide.name, slide.image, slide.textColor.toUpperCase()])).toEqual(
      [0, 1, 2, 3].map((i) => [`slideItem0${i}`, `slide0${i}.png`, '#FFFFFF']),
    )
    for (const slide of appResource.carousel) {
      expect(slide).toMatchObject({ fontSize: 16, width: 586, height: 250, pos: { left: 40, top: 100, right: 280, bottom: 200 } })
    }
    expect(Object.keys(appResource.locale).sort()).toEqual(
      ['de', 'en', 'es', 'fr', 'it', 'ja', 'pl', 'pt', 'zh_CN', 'zh_TW'].sort(),
    )
    for (const texts of Object.values(appResource.locale)) {
      expect(Object.keys(texts)).toEqual(['slideItem00', 'slideItem01', 'slideItem02', 'slideItem03'])
    }
  })
})
