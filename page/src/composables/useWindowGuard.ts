import { onMounted, onScopeDispose } from 'vue'
import { onCloseRequested, setWindowSize } from '../bridge/native'

// The window is declared taller than the page needs; the page trims it to fit.
export const WINDOW_HEIGHT_TRIM = 50

function blockContextMenu(event: Event) {
  event.preventDefault()
}

function blockReload(event: KeyboardEvent) {
  if (event.key === 'F5') event.preventDefault()
}

/**
 * Sizes the window and keeps it from closing, reloading or showing a context
 * menu behind the installation's back. Close requests go to `onClose` instead.
 * Call it in a component's setup: it takes hold once mounted and lets go when
 * the component's scope ends.
 */
export function useWindowGuard(size: { width: number; height: number }, onClose: () => void) {
  // Stays a no-op if the scope ends before the mount.
  let stopClose = () => {}

  onMounted(() => {
    setWindowSize(size.width, size.height - WINDOW_HEIGHT_TRIM).catch((error) =>
      console.error('setSize error:', error),
    )
    stopClose = onCloseRequested((request) => {
      request.preventDefault()
      onClose()
    })
    document.addEventListener('contextmenu', blockContextMenu)
    document.addEventListener('keydown', blockReload)
  })

  onScopeDispose(() => {
    stopClose()
    document.removeEventListener('contextmenu', blockContextMenu)
    document.removeEventListener('keydown', blockReload)
  })
}
