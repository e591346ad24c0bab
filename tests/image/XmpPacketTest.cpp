// XMP packets mended as text: the orientation set, the GPS properties taken out, in both of the
// forms XMP writes properties in, and the rest of the packet left as it was.
#include <gtest/gtest.h>

#include <string>

#include "image/XmpPacket.h"

namespace varnel {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(XmpPacket, OrientationIsSetInAttributesAndElements) {
    const struct {
        std::string Packet;
        std::string Expected;
    } cases[] = {
        {R"(<rdf:Description tiff:Orientation="6" tiff:Make="X"/>)", R"(<rdf:Description tiff:Orientation="1" tiff:Make="X"/>)"},
        {"<tiff:Orientation>8</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
        {"<a tiff:Orientation = '3'/>", "<a tiff:Orientation = '1'/>"},
        // Another property that starts with the name is no orientation.
        {R"(<a tiff:OrientationX="6"/>)", R"(<a tiff:OrientationX="6"/>)"},
        {"tiff:Orientation=\"6", "tiff:Orientation=\"6"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> packet = Bytes(c.Packet);
        SetXmpOrientation(packet, 1);
        EXPECT_EQ(Text(packet), c.Expected) << c.Packet;
    }
}

TEST(XmpPacket, GPSPropertiesAreTakenOutAndTheRestStays) {
    const struct {
        std::string Packet;
        std::string Expected;
    } cases[] = {
        {R"(<rdf:Description exif:GPSLatitude="38,24.14N" exif:GPSLongitude="122,37.68W" exif:DateTimeOriginal="2024"/>)",
         R"(<rdf:Description exif:DateTimeOriginal="2024"/>)"},
        {"<x><exif:GPSLatitude>38,24.14N</exif:GPSLatitude><exif:Make>Y</exif:Make><exif:GPSVersionID/></x>",
         "<x><exif:Make>Y</exif:Make></x>"},
        {"<x><exif:GPSAltitude><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq></exif:GPSAltitude></x>", "<x></x>"},
        // A packet cut inside an element: left as it is.
        {"<x><exif:GPSLatitude>38", "<x><exif:GPSLatitude>38"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> packet = Bytes(c.Packet);
        DropXmpLocation(packet);
        EXPECT_EQ(Text(packet), c.Expected) << c.Packet;
    }
}

}  // namespace
}  // namespace varnel
