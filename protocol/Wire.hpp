#pragma once

// The house protocol's spellings, shared by the game's client, the house web service and the
// tests. Wire spelling, every one: installed games and the service match these exact texts, odd
// spellings ("Nortification", "Discript") included, so none may be corrected on one side alone.
namespace protocol::wire {

// The two paths a device asks: the country lookup (GET) and every data request (POST, form).
inline constexpr const char* kCountryPath = "/appli/ipcheck_v2.php";             // wire spelling
inline constexpr const char* kDataPath = "/appli/AppProperty/mysql_GetData.php";  // wire spelling

// Form fields of a data request, and the values of "Mode".
inline constexpr const char* kMode = "Mode";                        // wire spelling
inline constexpr const char* kOs = "OS";                            // wire spelling
inline constexpr const char* kBundle = "Bundle";                    // wire spelling; also a property record's key
inline constexpr const char* kModeCommonInfo = "CommonInfo";        // wire spelling
inline constexpr const char* kModeProperty = "Property";            // wire spelling
inline constexpr const char* kModeNortification = "Nortification";  // wire spelling

// The platform names: the "OS" field's values and the prefixes of the property keys.
inline constexpr const char* kAndroid = "Android";  // wire spelling
inline constexpr const char* kIPhone = "iPhone";    // wire spelling

// Common-information records: "Kind" and "Data", of the kinds "iPadModel" and "iPhoneSize".
inline constexpr const char* kKind = "Kind";              // wire spelling
inline constexpr const char* kData = "Data";              // wire spelling
inline constexpr const char* kIPadModel = "iPadModel";    // wire spelling
inline constexpr const char* kIPhoneSize = "iPhoneSize";  // wire spelling

// Property records: the service-wide one has "Bundle" "All"; the app's own carries its store
// identifier and published version under a platform name followed by these.
inline constexpr const char* kServiceWide = "All";          // wire spelling
inline constexpr const char* kMaintenance = "Maintenance";  // wire spelling
inline constexpr const char* kReviewVer = "ReviewVer";      // wire spelling
inline constexpr const char* kIdSuffix = "ID";              // wire spelling
inline constexpr const char* kVerSuffix = "Ver";            // wire spelling
// The flags' texts as the service writes them (a device reads any letter case).
inline constexpr const char* kTrue = "True";    // wire spelling
inline constexpr const char* kFalse = "False";  // wire spelling

// News records.
inline constexpr const char* kDiscriptJP = "DiscriptJP";  // wire spelling
inline constexpr const char* kDiscriptEN = "DiscriptEN";  // wire spelling
inline constexpr const char* kLinkURL = "LinkURL";        // wire spelling
// The whole notification answer when there is no news.
inline constexpr const char* kNoNews = "null";  // wire spelling
// Anywhere in a data answer: a refusal.
inline constexpr const char* kRefusal = "Error";  // wire spelling

// The privacy pages on the maker's main web site: kPrivacyPath, "kids" for a children's app,
// "jp" or "en", "/".
inline constexpr const char* kPrivacyPath = "/appli/privacy/";  // wire spelling
inline constexpr const char* kPrivacyKids = "kids";             // wire spelling
inline constexpr const char* kPrivacyJapanese = "jp";           // wire spelling
inline constexpr const char* kPrivacyEnglish = "en";            // wire spelling

// The store's page of the app, after the store's web address and before the app's identifier.
inline constexpr const char* kStoreAppPage = "/store/apps/details?id=";  // wire spelling

}  // namespace protocol::wire
