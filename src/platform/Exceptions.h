// The exception family of Varnel: one root class carrying a message text, and one C++ class
// per error kind, each with the name the messages and tests refer to.
#pragma once

#include <exception>
#include <string>

namespace varnel {

// Owns its text, so the pointer from what() and the reference from Message() last no longer than
// the exception object.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

// Inherits the string constructor through Base::Base and turns the class name into the ClassName
// text with #Name, so the two cannot drift apart. The closing brace has no semicolon; each use
// supplies it.
#define VARNEL_DECLARE_EXCEPTION(Name, Base)                                 \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        const char* ClassName() const noexcept override { return #Name; }    \
    }

VARNEL_DECLARE_EXCEPTION(EAbort, Exception);
VARNEL_DECLARE_EXCEPTION(EConvertError, Exception);
VARNEL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VARNEL_DECLARE_EXCEPTION(EOutOfResources, Exception);
VARNEL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
VARNEL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
VARNEL_DECLARE_EXCEPTION(EStreamError, Exception);
// Derives from EStreamError, which must therefore be declared first. A handler for EStreamError
// also catches EFOpenError, which reaches it through this class.
VARNEL_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
VARNEL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
VARNEL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
VARNEL_DECLARE_EXCEPTION(EReadError, EStreamError);
VARNEL_DECLARE_EXCEPTION(EWriteError, EStreamError);

// Message texts of the platform, used exactly as they stand.
inline constexpr const char* SCannotOpenFile = "Cannot open file %s";
// Patterns with %s must pass through a formatter with one string argument per %s before they
// become a message.
inline constexpr const char* SCannotCreateFile = "Cannot create file %s";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SOutOfMemory = "Out of memory";
// Takes two strings in order: the source kind, then the target kind.
inline constexpr const char* SCannotAssign = "Cannot assign a %s to a %s";
// The pattern supplies the dot, so the extension is passed without one: "xyz" gives "(.xyz)".
inline constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* SInvalidIcon = "Icon image is not valid";
inline constexpr const char* SInvalidMetafile = "Metafile is not valid";
inline constexpr const char* SInvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* SScanLine = "Scan line index out of range";

}  // namespace varnel
