window.__SHELL_INTERNALS__.plugins.path = Object.freeze({ sep: '/', delimiter: ':' });
