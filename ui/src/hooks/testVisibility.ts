// For tests: the page's visibility under the test's hand, shown at first. Call it after the mocks
// of the previous test were restored (in beforeEach).
import { act } from '@testing-library/react';
import { vi } from 'vitest';

export function controlVisibility() {
  let state: DocumentVisibilityState = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
  return {
    /** Changes the visibility and tells the page, as the engine does. */
    show(next: DocumentVisibilityState) {
      state = next;
      act(() => void document.dispatchEvent(new Event('visibilitychange')));
    },
    /** The visibility a component finds when it mounts. */
    startAs(next: DocumentVisibilityState) {
      state = next;
    },
  };
}
