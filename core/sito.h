#pragma once
// The maker's server: one host for the catalogue folder, the sync drawer, the news feed and the
// program-update manifests. The user-facing addresses built on it are settings with these defaults.
namespace core::sito {

#define BRIVALTO_SITO "https://www.brivalto.it"
inline constexpr const char* SITO = BRIVALTO_SITO;
inline constexpr const char* MANIFEST_URL = BRIVALTO_SITO "/brivalto/catalogo/manifest.json";
inline constexpr const char* SYNC_URL = BRIVALTO_SITO "/brivalto/api/sync.php";
inline constexpr const char* NEWS_URL = BRIVALTO_SITO "/brivalto/api/news.php";
inline constexpr const char* APP_URL = BRIVALTO_SITO "/brivalto/app/";
// The user agent that names the maker's site, for CardTrader and the catalogue pipeline.
inline constexpr const char* USER_AGENT_CARDTRADER = "Brivalto/0.1 (+" BRIVALTO_SITO ")";
#undef BRIVALTO_SITO

}  // namespace core::sito
