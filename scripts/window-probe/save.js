// Runs in the fixture page of tidemarsh_window_smoke (TIDEMARSH_WINDOW_PROBE).
// Exports through the bridge three times while the window test answers the
// native dialogs: a new file, the same name again (declining to replace it),
// and a cancel. Returns what each call gave.
const save = async () => {
  try {
    return { path: await window.tidemarsh.SaveFile('塘口列表.xlsx', 'UEsDBAoAAAAAAA==') };
  } catch (e) {
    return { error: String(e && e.message ? e.message : e) };
  }
};
const out = {};
out.written = await save();
out.declined = await save();
out.cancelled = await save();
return JSON.stringify(out);
