// Must not compile: the library's internal headers are not on a consumer's
// include path, only vendor_ledger/vendor_ledger.hpp and its public fellows.
#include <vendor_ledger/utf8.hpp>

int main() { return vendor_ledger::utf8::is_ascii("x") ? 0 : 1; }
