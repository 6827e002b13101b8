#include "socket/ErrorText_p.h"

#include "platform/winsock/Winsock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pondmark::detail {

namespace {

struct ErrorEntry {
    std::int32_t code;
    // Views a string literal, which lives as long as the program, so the table owns no text and
    // can be constexpr.
    std::u16string_view text;
};

// The texts are the component's own and are used exactly as they stand, also where they do
// not say what the code means (10014, 10043, 10060). 10004 and 10060 end in the half-width
// stop.
constexpr std::array kErrorTexts {
    ErrorEntry { winsock::WSAEINTR, u"処理がキャンセルされました｡" },
    ErrorEntry { winsock::WSAEFAULT, u"要求されたアドレスはブロードキャスト アドレスですが、フラグが設定されていません。" },
    ErrorEntry { winsock::WSAEWOULDBLOCK, u"ソケットはブロック化処理を行いませんが、指定された処理はブロック化を行います。" },
    ErrorEntry { winsock::WSAEINPROGRESS, u"ブロック化を行う Winsock 処理が進行中です。" },
    ErrorEntry { winsock::WSAEALREADY, u"処理が完了しました。進行中のブロック化処理はありません。" },
    ErrorEntry { winsock::WSAENOTSOCK, u"記述子がソケットではありません。" },
    ErrorEntry { winsock::WSAEMSGSIZE, u"データグラムが大きすぎてバッファ内に納まらず、切り詰められました。" },
    ErrorEntry { winsock::WSAEPROTONOSUPPORT, u"指定したポートがサポートされていませ。" },
    ErrorEntry { winsock::WSAEADDRINUSE, u"アドレスが使用中です。" },
    ErrorEntry { winsock::WSAEADDRNOTAVAIL, u"アドレスをローカル マシンから取得できません。" },
    ErrorEntry { winsock::WSAENETDOWN, u"ネットワーク サブシステムが失敗しました。" },
    ErrorEntry { winsock::WSAENETUNREACH, u"現時点ではこのホストからネットワークにアクセスできません。" },
    ErrorEntry { winsock::WSAENETRESET, u"SO_KEEPALIVE が設定されており、接続のタイムアウトが発生しました。" },
    ErrorEntry { winsock::WSAECONNABORTED, u"タイムアウトその他の不具合で接続処理が中止されました。" },
    ErrorEntry { winsock::WSAECONNRESET, u"接続がリモート側のマシンからリセットされました。" },
    ErrorEntry { winsock::WSAENOBUFS, u"使用できるバッファ領域がありません。" },
    ErrorEntry { winsock::WSAEISCONN, u"ソケットは既に接続されています。" },
    ErrorEntry { winsock::WSAENOTCONN, u"ソケットは接続されていません。" },
    ErrorEntry { winsock::WSAESHUTDOWN, u"ソケットは終了しています。" },
    ErrorEntry { winsock::WSAETIMEDOUT, u"ソケットは終了しました｡" },
    ErrorEntry { winsock::WSAECONNREFUSED, u"接続が強制的に拒絶されました。" },
    ErrorEntry { winsock::WSANOTINITIALISED, u"まず WinsockInit を呼び出す必要があります。" },
    ErrorEntry { winsock::WSAHOST_NOT_FOUND, u"正式応答。ホストが見つかりません。" },
    ErrorEntry { winsock::WSATRY_AGAIN, u"非正式応答。ホストが見つかりません。" },
    ErrorEntry { winsock::WSANO_RECOVERY, u"回復不能なエラーです。" },
    ErrorEntry { winsock::WSANO_DATA, u"名前は有効ですが、要求された型のデータ レコードがありません。" },
};

// The binary search below needs ascending codes; an entry added out of place stops the build here
// instead of making lookups miss. Equal neighbours pass this check, and the search would then find
// the first of them.
static_assert(std::is_sorted(kErrorTexts.begin(), kErrorTexts.end(),
                             [](const ErrorEntry& a, const ErrorEntry& b) { return a.code < b.code; }));

}

std::u16string WinSockErrorText(std::int32_t lngErrorCode)
{
    // Finds the first entry whose code is not below the one asked for, which need not be a match:
    // 10005 lands on the entry for 10014.
    const auto* entry = std::lower_bound(kErrorTexts.begin(), kErrorTexts.end(), lngErrorCode,
                                         [](const ErrorEntry& e, std::int32_t code) { return e.code < code; });
    // A code above the last entry, 11004, gives end(), so that is tested before the entry is read.
    if (entry != kErrorTexts.end() && entry->code == lngErrorCode)
        return std::u16string(entry->text);

    // The number in decimal, with its sign; the digits are ASCII, so they widen one to one.
    const std::string digits = std::to_string(lngErrorCode);
    // 10013 has no entry and ends up as "未知のエラー: (10013)".
    std::u16string text = u"未知のエラー: (";
    text.append(digits.begin(), digits.end());
    text += u')';
    return text;
}

}  // namespace pondmark::detail
