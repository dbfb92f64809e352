/*
 * Turns header records into their little-endian bytes and back. `decode` and `encode` each pass a
 * visitor to the record's own `fields` list, which calls it once per field with the offset and a
 * reference; the visitor then picks the access width from the field's type. Both directions share
 * one set of offsets, and no struct is copied as raw memory, so its padding does not matter.
 */
#include "records.h"

#include "byte_order.h"

#include <string_view>
#include <type_traits>

namespace dpg {
namespace {

template <class T> struct is_std_array : std::false_type {
};
template <class T, std::size_t N> struct is_std_array<std::array<T, N>> : std::true_type {
};

class field_reader {
public:
    explicit field_reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    template <class T> void operator()(std::size_t offset, std::string_view, T& field) const { read(offset, field); }

private:
    template <class T> void read(std::size_t offset, T& field) const
    {
        // Arrays must be told apart before sizes are: a tag4 also has sizeof 4 and would otherwise
        // fall into the integer branch.
        if constexpr (is_std_array<T>::value) {
            using element = typename T::value_type;
            for (std::size_t i = 0; i < field.size(); ++i) {
                // In AVI_MAIN_HEADER, ReservedWords starts at 72, so its element 4 is read at 72 +
                // 4 * 4 = 88.
                read(offset + i * sizeof(element), field[i]);
            }
        } else if constexpr (sizeof(T) == 4) {
            field = static_cast<T>(read_le32(bytes_, offset));
        } else if constexpr (sizeof(T) == 2) {
            // Fps bytes 00 18 give 0x1800 = 6144, which is 24 * 256.
            field = static_cast<T>(read_le16(bytes_, offset));
        } else {
            // A field of any other width, such as 8 bytes, stops the build instead of losing
            // bytes.
            static_assert(sizeof(T) == 1);
            field = static_cast<T>(bytes_[offset]);
        }
    }

    std::span<const std::uint8_t> bytes_;
};

class field_writer {
public:
    explicit field_writer(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

    template <class T> void operator()(std::size_t offset, std::string_view, const T& field) const
    {
        write(offset, field);
    }

private:
    template <class T> void write(std::size_t offset, const T& field) const
    {
        if constexpr (is_std_array<T>::value) {
            using element = typename T::value_type;
            for (std::size_t i = 0; i < field.size(); ++i) {
                write(offset + i * sizeof(element), field[i]);
            }
        } else if constexpr (sizeof(T) == 4) {
            write_le32(bytes_, offset, static_cast<std::uint32_t>(field));
        } else if constexpr (sizeof(T) == 2) {
            write_le16(bytes_, offset, static_cast<std::uint16_t>(field));
        } else {
            static_assert(sizeof(T) == 1);
            bytes_[offset] = static_cast<std::uint8_t>(field);
        }
    }

    // A view only: the array in `encode` owns the bytes and outlives the writer.
    std::span<std::uint8_t> bytes_;
};

} // namespace

// The span's fixed extent ties the input length to the record at compile time. Values are not
// checked, so a wrong tag is decoded as it stands.
template <class Record> Record decode(std::span<const std::uint8_t, Record::size> bytes)
{
    Record record{};
    Record::fields(record, field_reader(bytes));
    return record;
}

// The record is const here, so `Self` is deduced as const and one `fields` serves both directions.
template <class Record> std::array<std::uint8_t, Record::size> encode(const Record& record)
{
    std::array<std::uint8_t, Record::size> bytes{};
    Record::fields(record, field_writer(bytes));
    return bytes;
}

// The template bodies are visible only in this file, so a new record type needs its `decode` and
// `encode` lines here, or its callers elsewhere fail to link.
template DPG_HEADER decode<DPG_HEADER>(std::span<const std::uint8_t, DPG_HEADER::size>);
template DPG1_HEADER decode<DPG1_HEADER>(std::span<const std::uint8_t, DPG1_HEADER::size>);
template DPG2_HEADER decode<DPG2_HEADER>(std::span<const std::uint8_t, DPG2_HEADER::size>);
template DPG4_HEADER decode<DPG4_HEADER>(std::span<const std::uint8_t, DPG4_HEADER::size>);
template DPG4_THUMBNAIL_HEADER
    decode<DPG4_THUMBNAIL_HEADER>(std::span<const std::uint8_t, DPG4_THUMBNAIL_HEADER::size>);
template AVI_MAIN_HEADER decode<AVI_MAIN_HEADER>(std::span<const std::uint8_t, AVI_MAIN_HEADER::size>);
template AVI_STREAM_HEADER decode<AVI_STREAM_HEADER>(std::span<const std::uint8_t, AVI_STREAM_HEADER::size>);
template std::array<std::uint8_t, DPG_HEADER::size> encode(const DPG_HEADER&);
template std::array<std::uint8_t, DPG1_HEADER::size> encode(const DPG1_HEADER&);
template std::array<std::uint8_t, DPG2_HEADER::size> encode(const DPG2_HEADER&);
template std::array<std::uint8_t, DPG4_HEADER::size> encode(const DPG4_HEADER&);
template std::array<std::uint8_t, DPG4_THUMBNAIL_HEADER::size> encode(const DPG4_THUMBNAIL_HEADER&);
template std::array<std::uint8_t, AVI_MAIN_HEADER::size> encode(const AVI_MAIN_HEADER&);
template std::array<std::uint8_t, AVI_STREAM_HEADER::size> encode(const AVI_STREAM_HEADER&);

} // namespace dpg
