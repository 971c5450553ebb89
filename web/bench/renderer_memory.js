// Resident memory in MB of the renderer process that holds the page and its worker: the largest of
// Chromium's renderers (the others hold its blank start page and spare processes).
'use strict';
const fs = require('fs');

function rendererMegabytes() {
  let kb = 0;
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('--type=renderer') || !/chrom/.test(cmdline)) continue;
      const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (rss) kb = Math.max(kb, Number(rss[1]));
    } catch (e) {
      // the process ended meanwhile
    }
  }
  return kb / 1024;
}

module.exports = { rendererMegabytes };
