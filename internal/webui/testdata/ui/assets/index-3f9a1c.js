// Stand-in for the built UI: proves that module scripts, style sheets and
// pictures load from the app scheme.
const app = document.getElementById('app');
const logo = new Image();
logo.src = '/assets/logo.png';
logo.alt = 'logo';
const title = document.createElement('h1');
title.textContent = '潮田宝 Tidemarsh 窗口自检';
const note = document.createElement('p');
note.id = 'note';
note.textContent = '等待本地服务…';
app.append(logo, title, note);
window.smokeReady = new Promise((resolve) => {
  logo.onload = () => resolve(true);
  logo.onerror = () => resolve(false);
});
