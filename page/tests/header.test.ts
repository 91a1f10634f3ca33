import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import Header from '../src/components/Header.vue'
import type { SlideEntry } from '../src/config/types'
import { createTranslator } from '../src/i18n'

const slide = (n: number): SlideEntry => ({
  name: `slideItem0${n}`,
  image: `slide0${n}.png`,
  fontSize: 16,
  textColor: '#FFFFFF',
  width: 586,
  height: 250,
  pos: { left: 40, top: 100, right: 280, bottom: 200 },
})

function mountHeader(props: Record<string, unknown>) {
  return mount(Header, { props: { theme: 'green', ...props }, global: { plugins: [createTranslator('en')] } })
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('slide show', () => {
  it('advances every 3 s in order, loops, and lets the old slide go once the fade is over', async () => {
    const header = mountHeader({ carouselList: [slide(0), slide(1), slide(2)] })
    const active = () => header.findAll('.slide').findIndex((s) => s.classes('active'))
    const leaving = () => header.findAll('.slide').findIndex((s) => s.classes('leaving'))
    expect(active()).toBe(0)
    await vi.advanceTimersByTimeAsync(3000)
    expect([active(), leaving()]).toEqual([1, 0])
    await vi.advanceTimersByTimeAsync(1500)
    expect([active(), leaving()]).toEqual([1, -1])
    await vi.advanceTimersByTimeAsync(4500)
    expect(active()).toBe(0)
  })

  it('places each text box and picture as its entry says', () => {
    const header = mountHeader({ carouselList: [slide(2)] })
    const box = header.find('.slide-content').element as HTMLElement
    const text = header.find('.slide-text').element as HTMLElement
    expect([box.style.width, box.style.height, box.style.backgroundImage]).toEqual([
      '586px',
      '250px',
      'url("/carousel/slide02.png")',
    ])
    expect([text.style.left, text.style.top, text.style.width, text.style.fontSize]).toEqual(['40px', '100px', '240px', '16px'])
    expect(header.find('.slide-text').text()).toBe('slideItem02')
  })

  it('starts again from the first slide when the banner comes back', async () => {
    const header = mountHeader({ carouselList: [slide(0), slide(1)] })
    await vi.advanceTimersByTimeAsync(3000)
    await header.setProps({ progressType: 'error', msg: 'x' })
    expect(header.find('.banner').exists()).toBe(false)
    await header.setProps({ progressType: 'getInfo', msg: '' })
    expect(header.findAll('.slide')[0].classes()).toContain('active')
  })

  it('keeps an empty band at full height', () => {
    const header = mountHeader({ carouselList: [] })
    expect((header.find('.banner').element as HTMLElement).style.height).toBe('250px')
  })
})

describe('result band', () => {
  it.each([
    ['success', '/green/succeed.png'],
    ['error', '/green/error.png'],
  ])('%s shows its picture from the theme folder and an empty message', (progressType, src) => {
    const header = mountHeader({ progressType, msg: '' })
    expect(header.find(`.result.${progressType} img`).attributes('src')).toBe(src)
    expect(header.find('.msg').text()).toBe('')
  })
})
