import { ref } from 'vue'

/**
 * Average rate since `bytes` started counting. Above 1000 KB/s the unit is MB/s,
 * so 1001 KB/s reads 0.98 MB/s: the threshold and the divisor differ on purpose.
 */
export function formatSpeed(bytes: number, elapsedSeconds: number): string {
  let rate = bytes / 1024 / elapsedSeconds
  let unit = 'KB/s'
  if (rate > 1000) {
    rate /= 1024
    unit = 'MB/s'
  }
  return `${rate.toFixed(2)} ${unit}`
}

/** The speed timer: once a second, the average download rate since `start`. */
export function useSpeed() {
  const downloadSpeed = ref('')
  let timer: ReturnType<typeof setInterval> | undefined
  let timestamp = 0
  let currentdownloadedBytes = 0

  function tick() {
    const elapsed = (Date.now() - timestamp) / 1000
    if (elapsed > 0) downloadSpeed.value = formatSpeed(currentdownloadedBytes, elapsed)
  }

  function stop() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  function start() {
    // A rejected install leaves its timer running; a new attempt must not add a second one.
    stop()
    // A Retry starts from nothing: no bytes and no text left from the attempt before.
    currentdownloadedBytes = 0
    downloadSpeed.value = ''
    timestamp = Date.now()
    timer = setInterval(tick, 1000)
  }

  function setDownloadedBytes(bytes: number) {
    currentdownloadedBytes = bytes
  }

  return { downloadSpeed, start, stop, setDownloadedBytes }
}
