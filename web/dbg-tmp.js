const puppeteer = require('puppeteer-core'); const path=require('path'); const fs=require('fs'); const os=require('os'); const {PNG}=require('pngjs');
(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'srdbg-'));
  const b = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: dir,
    args: ['--headless=new','--no-sandbox','--disable-gpu'] });
  const p = await b.newPage();
  await p.goto('file://' + path.resolve('../build/web/screenreel.html'));
  const input = await p.$('#file'); await input.uploadFile('../build/web/test/recordings/zlib-open.exe');
  await new Promise(r => setTimeout(r, 1000));
  const got = await p.evaluate(async () => { window.player.pause(); await window.player.seek({section:1, frame:23}); const i = window.player.picture(); return Array.from(i.data); });
  const png = PNG.sync.read(fs.readFileSync('../build/web/test/frames/zlib-open/section-1-frame-0023.png'));
  let minx=1e9,miny=1e9,maxx=0,maxy=0;
  for (let y=0;y<300;y++) for (let x=0;x<400;x++){const i=(y*400+x)*4; if(png.data[i]==255&&png.data[i+1]==0&&png.data[i+2]==0&&y>20){minx=Math.min(minx,x);maxx=Math.max(maxx,x);miny=Math.min(miny,y);maxy=Math.max(maxy,y);}}
  console.log(minx,maxx,miny,maxy);
  for (let y=miny-1;y<=maxy+1;y++){let line='';for(let x=minx-1;x<=maxx+1;x++){const i=(y*400+x)*4;const q=png.data[i]==255&&png.data[i+1]==0&&png.data[i+2]==0;const w=got[i]==255&&got[i+1]==0&&got[i+2]==0;line+=q&&w?'#':q?'Q':w?'W':'.';}console.log(line);}
  await b.close(); fs.rmSync(dir,{recursive:true,force:true});
})();
