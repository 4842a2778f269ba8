// The product profile: every name of the product, its maker, files, registry
// places and web addresses. Read-only, constant-initialised, safe from any
// thread. Where a text is needed both wide and narrow, two constants hold it.
#pragma once

#include "profile/settings.h"
#include "profile/version.h"

namespace quill {

inline constexpr wchar_t kMutexName[] = L"TRQLMR_Mutex1";
inline constexpr wchar_t kProductTitle[] = L"Quillmere";
inline constexpr char kProductTitleA[] = "Quillmere";
inline constexpr wchar_t kProductFolderName[] = L"Quillmere";
inline constexpr char kPackageUrl[] = "https://" QUILL_PACKAGE_HOST "/package/recover/QuillPack.zip";
inline constexpr char kPolicyUrl[] = "https://" QUILL_POLICY_HOST "/policy.html";
inline constexpr char kUninstallKeyRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr wchar_t kAppExeName[] = L"Quillmere.exe";
inline constexpr char kAppExeNameA[] = "Quillmere.exe";
inline constexpr char kAppVersion[] = "2025.101.0902.01";
inline constexpr char kPublisher[] = "Brindlewick PTE.LTD.";
// SHA-256 hashes of the public keys the maker signs the program and the
// uninstaller with (a setting of the build; see publisher_rules.h for the form).
inline constexpr char kPublisherKeys[] = QUILL_PUBLISHER_KEYS;
inline constexpr wchar_t kWindowClassName[] = L"kx_install";
inline constexpr wchar_t kWindowTitleSuffix[] = L" - Install";
inline constexpr char kProductCode[] = "qlmrkx";
inline constexpr char kMakerKey[] = "Software\\TRBKLN";
inline constexpr char kDeviceMarkValue[] = "mn";
inline constexpr wchar_t kResourceFolder[] = L"kxresources\\";
inline constexpr wchar_t kThemePath[] = L"themes\\default";
inline constexpr wchar_t kLanguagePath[] = L"lang\\zh_CN";
inline constexpr wchar_t kSkinFolder[] = L"qlmr";
inline constexpr wchar_t kSkinFolderHiDpi[] = L"qlmrdpi";

}  // namespace quill
