// Reads the offer rows already shown on a CardTrader card page. One expression: its value is
// the JSON text {"offerte": [...], "verifica": bool}. It clicks nothing and requests nothing.
(function () {
  // Every selector of the site's markup, so a change of the page is mended here only.
  var SEL = {
    verifica: '#challenge-form, #challenge-running, #cf-challenge-running, .cf-turnstile, ' +
              'iframe[src*="challenges.cloudflare.com"], #challenge-stage',
    titoloVerifica: /just a moment|un momento|attention required|verify you are human/i,
    riga: '.products-table .product-row, .products-table tbody tr',
    commento: '.product-row__description, .product-description, [data-description]',
    prezzo: '.product-row__price, .product-price',
    venditore: '.product-row__seller a, .user-alias',
    paese: '.product-row__seller [title], .flag-icon'
  };

  function testo(el) { return el ? (el.textContent || '').replace(/\s+/g, ' ').trim() : ''; }

  function prezzo(t) {
    var s = (t || '').replace(/[^\d.,]/g, '');
    if (!s) return null;
    var i = Math.max(s.lastIndexOf('.'), s.lastIndexOf(','));
    var decimali = i >= 0 ? s.length - i - 1 : 0;
    var dec = decimali > 0 && decimali <= 2 ? i : -1;
    var intero = (dec >= 0 ? s.slice(0, dec) : s).replace(/[.,]/g, '');
    var n = Number(intero + (dec >= 0 ? '.' + s.slice(dec + 1) : ''));
    return intero !== '' && isFinite(n) ? n : null;
  }

  function commento(r) {
    var el = r.querySelector(SEL.commento);
    if (!el) return '';
    return (el.getAttribute('data-description') || testo(el)).trim();
  }

  function paese(el) {
    if (!el) return '';
    var t = el.getAttribute('title') || el.getAttribute('aria-label') || '';
    if (t) return t.trim();
    var m = /flag-icon-([a-z]{2})\b/i.exec(el.className || '');
    return m ? m[1].toUpperCase() : '';
  }

  if (document.querySelector(SEL.verifica) || SEL.titoloVerifica.test(document.title || '')) {
    return JSON.stringify({offerte: [], verifica: true});
  }
  var offerte = [];
  var righe = document.querySelectorAll(SEL.riga);
  for (var k = 0; k < righe.length; k++) {
    var r = righe[k];
    offerte.push({
      commento: commento(r),
      prezzo: prezzo(testo(r.querySelector(SEL.prezzo))),
      venditore: testo(r.querySelector(SEL.venditore)),
      paese: paese(r.querySelector(SEL.paese))
    });
  }
  return JSON.stringify({offerte: offerte, verifica: false});
})()
