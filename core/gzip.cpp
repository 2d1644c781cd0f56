/*
 * Compresses and decompresses gzip data through two loops over zlib that know nothing of where
 * bytes come from or go. A Sorgente fills the input block and a Pozzo takes each output block, so
 * the same loops serve strings in memory and files on disk. The file functions also run inside
 * scrivi_atomico, so a failure anywhere in reading, zlib or writing leaves the destination as it
 * was. Both loops report failure by throwing, and guards release zlib's state on the way out.
 */
#include "core/gzip.h"

#include <zlib.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace core::gzip {

namespace {

constexpr int BIT_FINESTRA = 15 + 16;  // 31: gzip header and trailer, not zlib's

// Reads up to n bytes into buf; returns the count, 0 at the end.
using Sorgente = std::function<std::size_t(char* buf, std::size_t n)>;
// Takes the bytes produced.
using Pozzo = std::function<void(const char* buf, std::size_t n)>;

std::string messaggio_zlib(const z_stream& z, int rc) {
  // zlib may leave msg null, and then the numeric code is all there is to show.
  if (z.msg) return z.msg;
  return "codice " + std::to_string(rc);
}

void deflaziona(const Sorgente& leggi, const Pozzo& scrivi, int livello) {
  if (livello < 0 || livello > 9) throw Errore("livello di compressione non valido: " + std::to_string(livello));
  z_stream z{};
  if (deflateInit2(&z, livello, Z_DEFLATED, BIT_FINESTRA, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Errore("compressione gzip: impossibile iniziare");
  // Made only after a successful init, so deflateEnd runs once, also when leggi or scrivi throws.
  std::unique_ptr<z_stream, int (*)(z_stream*)> fine(&z, deflateEnd);
  std::vector<char> in(BLOCCO), out(BLOCCO);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const std::size_t n = leggi(in.data(), in.size());
    // The end shows only as a read of 0 bytes, so Z_FINISH goes with empty input. Empty data
    // therefore still gives a complete gzip member.
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    // A full output block means deflate may hold more, so it is called again until it leaves room.
    // Only then is the input used up and may be overwritten.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = deflate(&z, flush);
      // Z_BUF_ERROR is no failure here: it comes when the previous call filled the block exactly
      // and nothing was left.
      if (rc == Z_STREAM_ERROR) throw Errore("compressione gzip: " + messaggio_zlib(z, rc));
      scrivi(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
}

void inflaziona(const Sorgente& leggi, const Pozzo& scrivi, std::uint64_t limite) {
  z_stream z{};
  if (inflateInit2(&z, BIT_FINESTRA) != Z_OK) throw Errore("decompressione gzip: impossibile iniziare");
  std::unique_ptr<z_stream, int (*)(z_stream*)> fine(&z, inflateEnd);
  std::vector<char> in(BLOCCO), out(BLOCCO);
  std::uint64_t prodotti = 0;
  bool in_membro = false;  // inside a member that has not reached its trailer
  bool almeno_uno = false;
  bool in_sospeso = false;  // the last call filled the output: zlib may hold more
  for (;;) {
    // While output is pending the old input must not be replaced, and inflate may run with no
    // input just to hand over what it holds.
    if (z.avail_in == 0 && !in_sospeso) {
      const std::size_t n = leggi(in.data(), in.size());
      // Whether the data may end here is judged after the loop.
      if (n == 0) break;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(n);
    }
    if (!in_membro) {
      // A new member after a complete one (gzip allows them concatenated). Zero bytes between
      // or after members are padding, as gzip and Python's gzip module read them.
      if (almeno_uno) {
        while (z.avail_in > 0 && *z.next_in == 0) {
          ++z.next_in;
          --z.avail_in;
        }
        // The padding may go on in the next block; in_membro is still false, so ending here is a
        // normal end.
        if (z.avail_in == 0) continue;
        if (inflateReset(&z) != Z_OK) throw Errore("decompressione gzip: impossibile continuare");
      }
      in_membro = true;
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw Errore("flusso gzip danneggiato (" + messaggio_zlib(z, rc) + ")");
    const std::size_t n = out.size() - z.avail_out;
    prodotti += n;
    // Tested before scrivi, so the sink never gets bytes past the bound. With a limit of 10,
    // exactly 10 bytes pass and the block that brings the total to 11 is refused whole.
    if (prodotti > limite)
      throw OltreIlLimite("il contenuto decompresso supera il limite di " + std::to_string(limite) + " byte");
    scrivi(out.data(), n);
    in_sospeso = z.avail_out == 0;
    if (rc == Z_STREAM_END) {
      in_membro = false;
      almeno_uno = true;
      in_sospeso = false;
    }
  }
  if (in_membro || !almeno_uno) throw Errore("flusso gzip troncato");
}

Sorgente da_memoria(std::string_view dati) {
  // std::function copies its callable; the shared position keeps the copies reading on from one
  // place.
  auto pos = std::make_shared<std::size_t>(0);
  return [dati, pos](char* buf, std::size_t n) {
    const std::size_t k = std::min(n, dati.size() - *pos);
    std::copy_n(dati.data() + *pos, k, buf);
    *pos += k;
    return k;
  };
}

Sorgente da_file(std::ifstream& f, std::uint64_t* letti) {
  return [&f, letti](char* buf, std::size_t n) {
    f.read(buf, static_cast<std::streamsize>(n));
    // A short last read sets eof and fail, which is normal, so only bad() counts as an error.
    if (f.bad()) throw Errore("lettura del file non riuscita");
    const auto k = static_cast<std::size_t>(f.gcount());
    if (letti) *letti += k;
    return k;
  };
}

std::filesystem::path temporaneo(const std::filesystem::path& a) {
  auto t = a;
  t += ".tmp";
  return t;
}

// Writes through a temporary file beside `a` and renames it into place; removes it on failure.
template <class F>
void scrivi_atomico(const std::filesystem::path& a, F&& corpo) {
  const auto tmp = temporaneo(a);
  try {
    {
      // The inner block closes the file before it is renamed.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) throw Errore("impossibile scrivere il file «" + tmp.string() + "»");
      corpo(out);
      out.flush();
      if (!out) throw Errore("scrittura del file «" + tmp.string() + "» non riuscita");
    }
    std::filesystem::rename(tmp, a);
  } catch (...) {
    // The overload with an error code does not throw, so the first failure is the one reported.
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw;
  }
}

std::ifstream apri(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw Errore("impossibile leggere il file «" + p.string() + "»");
  return f;
}

}  // namespace

bool e_gzip(std::string_view dati) {
  return dati.size() >= 2 && static_cast<unsigned char>(dati[0]) == 0x1f && static_cast<unsigned char>(dati[1]) == 0x8b;
}

std::string comprimi(std::string_view dati, int livello) {
  std::string out;
  deflaziona(
      da_memoria(dati), [&](const char* b, std::size_t n) { out.append(b, n); }, livello);
  return out;
}

std::string decomprimi(std::string_view dati, std::uint64_t limite) {
  std::string out;
  inflaziona(
      da_memoria(dati), [&](const char* b, std::size_t n) { out.append(b, n); }, limite);
  return out;
}

std::uint64_t comprimi_file(const std::filesystem::path& da, const std::filesystem::path& a, int livello) {
  auto in = apri(da);
  std::uint64_t letti = 0;
  scrivi_atomico(a, [&](std::ofstream& out) {
    deflaziona(
        da_file(in, &letti), [&](const char* b, std::size_t n) { out.write(b, static_cast<std::streamsize>(n)); },
        livello);
  });
  return letti;
}

std::uint64_t decomprimi_file(const std::filesystem::path& da, const std::filesystem::path& a, std::uint64_t limite) {
  auto in = apri(da);
  std::uint64_t scritti = 0;
  scrivi_atomico(a, [&](std::ofstream& out) {
    inflaziona(
        da_file(in, nullptr),
        [&](const char* b, std::size_t n) {
          out.write(b, static_cast<std::streamsize>(n));
          // Checked at each block, so a full disk stops the work early.
          if (!out) throw Errore("scrittura del file «" + a.string() + "» non riuscita");
          scritti += n;
        },
        limite);
  });
  return scritti;
}

}  // namespace core::gzip
