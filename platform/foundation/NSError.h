#pragma once
// Errors as values: a domain, a code and a user-info map, handed back through an
// out-parameter (`NSErrorPtr* outError`) as the platform's API does.

#include <map>
#include <memory>
#include <string>

inline constexpr char NSOSStatusErrorDomain[] = "NSOSStatusErrorDomain";
inline constexpr char NSCocoaErrorDomain[] = "NSCocoaErrorDomain";
inline constexpr char NSPOSIXErrorDomain[] = "NSPOSIXErrorDomain";
inline constexpr char NSLocalizedDescriptionKey[] = "NSLocalizedDescription";

class NSError;
using NSErrorPtr = std::shared_ptr<NSError>;

class NSError {
public:
    NSError(std::string domain, long code, std::map<std::string, std::string> userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    static NSErrorPtr errorWithDomain(const std::string& domain, long code,
                                      std::map<std::string, std::string> userInfo = {}) {
        return std::make_shared<NSError>(domain, code, std::move(userInfo));
    }
    // An error in the OS status domain for `status`.
    static NSErrorPtr osStatus(long status) { return errorWithDomain(NSOSStatusErrorDomain, status); }
    // An error in the POSIX domain for `errnoValue`, described by strerror.
    static NSErrorPtr posix(int errnoValue, const std::string& path = {});

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }

    // The user-info description when there is one; otherwise the platform's generic
    // "The operation couldn’t be completed. (<domain> error <code>.)" form.
    std::string localizedDescription() const;
    // The full form the platform prints for an error value:
    // Error Domain=<domain> Code=<code> "<description>" UserInfo={<key>=<value>, ...}
    std::string description() const;

private:
    std::string domain_;
    long code_;
    std::map<std::string, std::string> userInfo_;
};

// Stores `error` through `outError` when the caller asked for it.
inline void setError(NSErrorPtr* outError, NSErrorPtr error) {
    if (outError) *outError = std::move(error);
}
