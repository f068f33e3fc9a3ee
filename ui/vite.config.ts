/// <reference types="vitest" />
import { defineConfig, type HtmlTagDescriptor, type IndexHtmlTransformContext, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The faces the layout's text is set in. Found only through the stylesheet, they were asked for
// once the first layout had been built: that frame was laid out in a fallback face, looked up for
// each family of the font stack, and laid out again when Inter came in. Asked for beside the
// document's scripts, they are in before the first layout. The other faces (the light weight, the
// monospaced one) appear later, on screens of their own, and keep loading when first used.
const FIRST_FRAME_FONTS = /^assets\/inter-latin-(400|500|600|700)-normal-[\w-]+\.woff2$/;

function preloadFirstFrameFonts(): Plugin {
  return {
    name: 'corvuline-preload-first-frame-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx): HtmlTagDescriptor[] {
        if (!ctx.bundle || !ctx.filename.endsWith('index.html')) return [];
        return Object.keys(ctx.bundle)
          .filter((file) => FIRST_FRAME_FONTS.test(file))
          .sort()
          .map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${file}`, as: 'font', type: 'font/woff2', crossorigin: true },
            injectTo: 'head',
          }));
      },
    },
  };
}

// The first frame is the document's own frame of the layout (in index.html): drawn once the
// document is parsed and its styles are in. A linked stylesheet is one more request to the shell,
// on a main thread still busy starting the program, before anything shows; in the document, the
// styles come with it.
function inlineEntryStyles(): Plugin {
  return {
    name: 'corvuline-inline-entry-styles',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html: string, ctx: IndexHtmlTransformContext): string {
        if (!ctx.bundle || !ctx.filename.endsWith('/index.html')) return html;
        return html.replace(/<link rel="stylesheet" crossorigin href="\/(assets\/[\w-]+\.css)">/g, (link, file: string) => {
          const asset = ctx.bundle?.[file];
          if (!asset || asset.type !== 'asset') return link;
          return `<style>${String(asset.source)}</style>`;
        });
      },
    },
  };
}

// The page runs inside Qt 6.4 WebEngine, whose engine is Chromium 102. The output folder is
// chosen by the caller (`vite build --outDir <dir> --emptyOutDir`); ui/dist otherwise. Two
// documents: the application and the dictation pill.
export default defineConfig({
  base: '/',
  plugins: [react(), preloadFirstFrameFonts(), inlineEntryStyles()],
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
