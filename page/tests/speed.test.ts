import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { formatSpeed, useSpeed } from '../src/composables/useSpeed'

describe('speed text', () => {
  it.each([
    [0, 1, '0.00 KB/s'],
    [512 * 1024, 1, '512.00 KB/s'],
    [1000 * 1024, 1, '1000.00 KB/s'],
    [1001 * 1024, 1, '0.98 MB/s'],
    [3000 * 1024, 2, '1.46 MB/s'],
    [10 * 1024 * 1024, 4, '2.50 MB/s'],
  ])('%i bytes in %i s reads %s', (bytes, seconds, text) => {
    expect(formatSpeed(bytes, seconds)).toBe(text)
  })
})

describe('speed timer', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('a restart counts from nothing: neither the old text nor the old bytes remain', () => {
    const speed = useSpeed()
    speed.start()
    speed.setDownloadedBytes(512 * 1024)
    vi.advanceTimersByTime(1000)
    expect(speed.downloadSpeed.value).toBe('512.00 KB/s')

    speed.start()
    expect(speed.downloadSpeed.value).toBe('')
    vi.advanceTimersByTime(1000)
    expect(speed.downloadSpeed.value).toBe('0.00 KB/s')
    speed.stop()
    expect(vi.getTimerCount()).toBe(0)
  })
})
