#pragma once
// A script value: a string or a 32-bit int, each converted to the other lazily and cached.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrin {

class CVariant {
public:
    // The longest string a script builds: an expression's value or name, the var tag's data,
    // a var function's result. A doubling loop must not exhaust memory; real texts are far
    // shorter. (HTTP bodies, which the script does not build, have their own limit.)
    static constexpr size_t kMaxStringBytes = 16u << 20;
    // The "$" values of one tag together. A value that is one variable as it is ("$data") is
    // not built: it is the variable's whole value, and counts here only. So this is the
    // longest value a script can read whole, and what an HTTP reply may bring into a variable.
    static constexpr size_t kMaxTagValueBytes = 64u << 20;

    CVariant() = default;
    explicit CVariant(int32_t value) : m_number(value) {}
    explicit CVariant(const std::string& value) : m_isString(true), m_string(value) {}
    virtual ~CVariant() = default;

    // The string form: a string as set, an int in decimal (computed once).
    virtual const std::string& GetString() const;
    // The int form: an int as set, a string read like strtoul on a 32-bit
    // unsigned long (base 16 after a "0x" prefix), taken as signed.
    virtual int32_t GetInt() const;
    virtual void SetString(const std::string& value);
    // The same, taking the text over.
    void SetString(std::string&& value);
    virtual void SetInt(int32_t value);
    // The string form handed over; the value is then the int 0.
    std::string TakeString() &&;
    virtual bool IsString() const { return m_isString; }
    // Ints always; strings of decimal digits after an optional "-", or "0x" and hex digits.
    // The empty string, "-" and "0x" count as numeric.
    virtual bool IsNumeric() const;

    // The text-to-number conversion of GetInt, for any text.
    static int32_t TextToInt(const char* text, size_t length);

private:
    bool m_isString = false;
    mutable bool m_converted = false;
    mutable std::string m_string;
    mutable int32_t m_number = 0;
};

}  // namespace kestrin
