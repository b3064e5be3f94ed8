// The site's own service worker. A page may share memory with its training
// workers only when it is cross-origin isolated, which takes two headers on
// its responses that most static hosts cannot send. This worker hands the
// page each of the site's own responses with those headers added (and the
// one that lets an isolated page embed them); the bodies are the server's,
// untouched. page.js registers it and reloads once, as a page starts under
// a service worker only from its next load.
'use strict';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

function withIsolationHeaders(response) {
  // Opaque answers (a redirect the browser follows itself) pass as they are:
  // their headers cannot be read, nor a copy made.
  if (response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, {
    status: response.status, statusText: response.statusText, headers,
  });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  // Only the site's own files; and a request that may only be answered
  // from the cache cannot be made again from here.
  if (new URL(request.url).origin !== self.location.origin) return;
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  event.respondWith(fetch(request).then(withIsolationHeaders));
});
