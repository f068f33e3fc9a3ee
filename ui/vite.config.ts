/// <reference types="vitest" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The page runs inside Qt 6.4 WebEngine, whose engine is Chromium 102. The output folder is
// chosen by the caller (`vite build --outDir <dir> --emptyOutDir`); ui/dist otherwise. Two
// documents: the application and the dictation pill.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    target: 'chrome102',
    outDir: 'dist',
    rollupOptions: {
      input: {
        main: 'index.html',
        'dictation-overlay': 'dictation-overlay.html',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // The suite runs beside the C++ tests under ctest; on a loaded machine a screen test can take
    // well over the default 5 s without anything being wrong.
    testTimeout: 30000,
  },
});
