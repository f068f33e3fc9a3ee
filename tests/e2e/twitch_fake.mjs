// A loopback stand-in for Twitch's identity service and the Helix calls the Settings screen
// reaches: authorize (redirects at once with the next granted token), users and channels.
import http from 'node:http';

export async function startTwitchFake() {
  const accounts = new Map(); // token -> account
  const grants = [];
  let delay = 0;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/oauth2/authorize') {
      const token = grants.shift();
      const fragment = new URLSearchParams({ state: url.searchParams.get('state') ?? '' });
      if (token) fragment.set('access_token', token);
      else fragment.set('error', 'access_denied');
      res.writeHead(302, { location: `${url.searchParams.get('redirect_uri')}#${fragment}` });
      return res.end();
    }
    const token = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1];
    const account = accounts.get(token);
    if (!account) {
      res.writeHead(401, { 'content-type': 'application/json' });
      return res.end(JSON.stringify({ error: 'Unauthorized', status: 401, message: 'Invalid OAuth token' }));
    }
    res.setHeader('content-type', 'application/json');
    if (url.pathname === '/helix/users') return res.end(JSON.stringify({ data: [account] }));
    if (url.pathname === '/helix/channels' && req.method === 'GET') {
      return res.end(JSON.stringify({ data: [{ broadcaster_id: account.id, broadcaster_login: account.login, delay }] }));
    }
    if (url.pathname === '/helix/channels' && req.method === 'PATCH') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        const sent = JSON.parse(body || '{}');
        if (typeof sent.delay === 'number') delay = sent.delay;
        res.writeHead(204);
        res.end();
      });
      return;
    }
    res.writeHead(404);
    res.end('{}');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    addAccount(token, account) {
      accounts.set(token, { broadcaster_type: '', ...account });
    },
    grant(token) {
      grants.push(token);
    },
    get delay() {
      return delay;
    },
    set delay(v) {
      delay = v;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
