// The soak bundle's page script, in place of the example's public/js/app.js:
// on the notes page it posts new notes through the page's own form token
// (two in flight at a time), says on the console which ones the app
// acknowledged (the POST's answer led to the notes page listing it), and says
// "idle" once it has posted them all. The soak driver reads these lines in
// the program's output.
document.documentElement.dataset.scripted = "yes";
(function () {
  var meta = document.querySelector('meta[name="csrf-token"]');
  if (!meta || !document.getElementById('note-form')) return;
  var token = meta.getAttribute('content');
  var run = Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
  var total = 24, sent = 0, settled = 0;
  console.log('SOAK start ' + run);
  function next() {
    if (sent >= total) return;
    var title = 'soak-' + run + '-' + (sent++);
    var form = new FormData();
    form.append('_token', token);
    form.append('title', title);
    form.append('body', 'posted by the soak');
    fetch('/notes', {method: 'POST', body: form, credentials: 'same-origin',
                     headers: {'Accept': 'text/html'}})
      .then(function (r) {
        // The store answers a redirect to the notes page, which the
        // request follows: acknowledged when that page lists the note.
        return r.text().then(function (page) {
          if (r.ok && page.indexOf('<strong>' + title + '</strong>') >= 0) console.log('SOAK ack ' + title);
          else console.log('SOAK refused ' + title + ' ' + r.status);
        });
      }).catch(function (e) { console.log('SOAK failed ' + title + ' ' + e); })
      .then(function () {
        if (++settled === total) console.log('SOAK idle ' + run);
        else next();
      });
  }
  next();
  next();
})();
