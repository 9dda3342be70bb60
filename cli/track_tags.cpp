#include "cli/track_tags.h"

#include <functional>

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevector.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>

namespace {

TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

std::string BytesOf(const TagLib::ByteVector& bytes) { return std::string(bytes.data(), bytes.size()); }

void SetTextFrame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
  tag.removeFrames(id);
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
  frame->setText(TagLib::String(text));
  tag.addFrame(frame);  // the tag owns it from now on
}

void SetNames(TagLib::Tag& tag, const TrackNames& names) {
  if (!names.title.empty()) tag.setTitle(Utf8(names.title));
  if (!names.performer.empty()) tag.setArtist(Utf8(names.performer));
  if (!names.album.empty()) tag.setAlbum(Utf8(names.album));
}

// ID3v1 holds Latin-1 only: a name it cannot hold is left empty rather than written as "???" or
// left as the source's, which names another track.
void SetLatin1Names(TagLib::ID3v1::Tag& tag, const TrackNames& names) {
  auto set = [](const std::string& text, const std::function<void(const TagLib::String&)>& setter) {
    if (text.empty()) return;
    const TagLib::String value = Utf8(text);
    setter(value.isLatin1() ? value : TagLib::String());
  };
  set(names.title, [&](const TagLib::String& v) { tag.setTitle(v); });
  set(names.performer, [&](const TagLib::String& v) { tag.setArtist(v); });
  set(names.album, [&](const TagLib::String& v) { tag.setAlbum(v); });
}

}  // namespace

struct TrackTags::Parsed {
  TagLib::ByteVectorStream stream;
  TagLib::MPEG::File file;
  TagLib::ID3v2::Tag added;  // for a source without one
  TagLib::ID3v2::Tag* id3v2 = nullptr;
  TagLib::APE::Tag* ape = nullptr;
  TagLib::ID3v1::Tag* id3v1 = nullptr;
  TagLib::ID3v2::Version version = TagLib::ID3v2::v3;

  explicit Parsed(const TagLib::ByteVector& bytes)
      : stream(bytes), file(&stream, TagLib::ID3v2::FrameFactory::instance(), false) {
    if (file.hasID3v2Tag()) {
      id3v2 = file.ID3v2Tag();
      // TagLib writes 2.3 and 2.4 only: a 2.2 tag becomes 2.3.
      version = id3v2->header()->majorVersion() == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
    }
    if (file.hasAPETag()) ape = file.APETag();
    if (file.hasID3v1Tag()) id3v1 = file.ID3v1Tag();
    // Every track gets an ID3v2 tag: the one tag that holds "n/total" and names in any script,
    // and the one most players read first. Made from the source's other tags, so that those
    // players still show what the source said.
    if (!id3v2) {
      id3v2 = &added;
      if (ape) TagLib::Tag::duplicate(ape, &added, false);
      if (id3v1) TagLib::Tag::duplicate(id3v1, &added, false);
    }
  }
};

TrackTags::TrackTags(const std::string& head, const std::string& tail) {
  // Only an ID3v2 tag counts from the head: a RIFF header is the wrapping, which tracks lose.
  if (head.compare(0, 3, "ID3") == 0) m_bytes = head;
  m_bytes += tail;
}

CMpegWorkFile::Tags TrackTags::ForTrack(unsigned number, unsigned total, uint64_t lengthMs, const TrackNames& names) {
  // The source's tags as they are, whatever the track before changed in its copy.
  Parsed parsed(TagLib::ByteVector(m_bytes.data(), static_cast<unsigned>(m_bytes.size())));
  CMpegWorkFile::Tags tags;
  const std::string trackText = std::to_string(number) + "/" + std::to_string(total);
  if (TagLib::ID3v2::Tag* tag = parsed.id3v2) {
    SetTextFrame(*tag, "TRCK", trackText);
    // The source's length and chapters tell of the whole recording, not of a track.
    if (!tag->frameList("TLEN").isEmpty()) SetTextFrame(*tag, "TLEN", std::to_string(lengthMs));
    tag->removeFrames("CHAP");
    tag->removeFrames("CTOC");
    SetNames(*tag, names);
    if (!names.albumPerformer.empty()) {
      tag->removeFrames("TPE2");
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TPE2", TagLib::String::UTF8);
      frame->setText(Utf8(names.albumPerformer));
      tag->addFrame(frame);
    }
    tags.head = BytesOf(tag->render(parsed.version));
  }
  if (TagLib::APE::Tag* tag = parsed.ape) {
    tag->addValue("TRACK", TagLib::String(trackText), true);
    SetNames(*tag, names);
    if (!names.albumPerformer.empty()) tag->addValue("ALBUM ARTIST", Utf8(names.albumPerformer), true);
    tags.tail += BytesOf(tag->render());
  }
  if (TagLib::ID3v1::Tag* tag = parsed.id3v1) {
    // ID3v1.1 holds a number up to 255, and no total.
    tag->setTrack(number <= 255 ? number : 0);
    SetLatin1Names(*tag, names);
    tags.tail += BytesOf(tag->render());
  }
  return tags;
}
