// The self-describing camera's use of the limitation store: the codec and sizes it takes
// from the preferred sets, its current choice of one set per group, and the CGI commands
// the current sets and the exposure parameter make.

#include <algorithm>
#include <cctype>
#include <list>

#include "core/device/DeviceCategory.h"
#include "core/drivers/generic/CorvellJqmGenericCamera.h"
#include "core/managers/CameraManager.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextSplit.h"

namespace {

// A path or key goes into a request line under "/command/" as it is: printable ASCII
// without the characters that would end or split it, and no way out of the folder.
bool IsPlainCgiName(const CStdStr& text) {
  // Through unsigned char, a byte of 0x80 or more compares as 128 to 255 instead of a negative
  // number. An empty text passes; FormatLimitationParameter catches an empty path or name later.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '?' || c == '#' || c == '&' || c == '=') return false;
  }
  // Two dots are refused anywhere in the text, so "a..b" fails just as "../a" does.
  return !ContainsText(text, "..");
}

// Looser than the check for names: "=", "?" and bytes from 0x80 up may stand in a value, since it
// comes after the first "=". Space, "&", "#" and control characters would end or split the
// request.
bool IsPlainOptionText(const CStdStr& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == ' ' || c == '&' || c == '#';
  });
}

// m: the first width, raised to each later larger width until it reaches 640.
int32_t ChosenWidth(const CStdStr& sizes) {
  // The numbers alternate width and height: "320x240,640x480,1280x960" gives 320, 240, 640, 480,
  // 1280, 960 and the result 640, because the search stops rising there. "320x240,1280x960" gives
  // 1280. Text without numbers gives 0, which ApplyGenericLimitation does not use as a default
  // size.
  std::vector<int32_t> numbers;
  SplitToIntegers(ToLowerText(sizes.c_str()).c_str(), "x,", numbers);
  int32_t width = numbers.empty() ? 0 : numbers[0];
  // Steps by two from index 2 to compare widths with widths and skip the heights.
  for (size_t i = 2; i < numbers.size(); i += 2)
    if (width != 640 && numbers[i] > width) width = numbers[i];
  return width;
}

// A member without items allows no value, so it is never matched by a search for one.
bool AllowsValue(const SLimitationSetMember& member, int32_t value) {
  return std::any_of(member.Items.begin(), member.Items.end(),
                     [&](const SLimitationItem& item) { return item.Id == value; });
}

// FormatLimitationParameter, with one Error line for a parameter that is refused.
ELimitationParameter FormatLogged(CDevice& camera, const SLimitationGroup& group, CStdStr& path, CStdStr& assignment,
                                  int32_t id, int32_t value) {
  // Missing stays silent because callers treat it as ordinary: they try another value or leave the
  // setting out.
  const ELimitationParameter written = FormatLimitationParameter(group, path, assignment, id, value);
  if (written == ELimitationParameter::Refused) {
    CStdStr text;
    text.Format("Limitation parameter %d of group %d is no plain CGI setting; skipped", id, group.Index);
    camera.Log(text.c_str(), eLogError);
  }
  return written;
}

}  // namespace

// Finds the parameter set by id and writes its path and "name=value". The path is written before
// the option is looked up, so it can be filled even when the result is Missing or Refused;
// BuildExposureCommands relies on this. The assignment is not cleared here, so callers pass an
// empty one.
ELimitationParameter FormatLimitationParameter(const SLimitationGroup& group, CStdStr& path, CStdStr& assignment,
                                               int32_t id, int32_t value) {
  auto parameter = std::find_if(group.ParamSets.begin(), group.ParamSets.end(),
                                [&](const SLimitationParamSet& candidate) { return candidate.Index == id; });
  if (parameter == group.ParamSets.end()) return ELimitationParameter::Missing;
  // The low-light settings go out with the property requests.
  if (ContainsText(parameter->Name, "Drelvan") || ContainsText(parameter->Name, "Drel"))
    return ELimitationParameter::Missing;
  // Callers put "/command/" in front of the path, so a leading slash would double it.
  if (!IsPlainCgiName(parameter->Cgi) || parameter->Cgi.starts_with("/") || !IsPlainCgiName(parameter->Name))
    return ELimitationParameter::Refused;
  // Value 0 asks for the parameter's default, so an option with id 0 can be reached only when the
  // default is 0 too.
  if (value == 0) value = parameter->Default;
  path = parameter->Cgi;
  for (const SLimitationItem& option : parameter->Items) {
    if (option.Id != value) continue;
    // The option's type decides which field holds the text to send: the name for type 0, the
    // default for types 1 and 2. Other types give an empty text and are passed over, so a later
    // option with the same id can still match.
    const CStdStr text = option.Type == 0 ? option.Name : option.Type == 1 || option.Type == 2 ? option.Default : "";
    if (text.empty() || parameter->Name.empty()) continue;
    if (!IsPlainOptionText(text)) return ELimitationParameter::Refused;
    assignment = parameter->Name + "=" + text;
    break;
  }
  // Without a matching option the assignment is still empty and the result is Missing, although
  // the path is set.
  return !path.empty() && !assignment.empty() ? ELimitationParameter::Written : ELimitationParameter::Missing;
}

// Returns -1 when no set has been recorded for this category and group.
int32_t CCorvellJqmGenericCamera::GetGenericCurrentLimitationId(int32_t category, int32_t group) {
  CSimpleLockGuard guard(m_StateLock);
  for (const SCurrentLimitation& limitation : m_CurrentLimitations)
    if (limitation.CategoryId == category && limitation.GroupId == group) return limitation.SetId;
  return -1;
}

// Replaces the entry of this category and group or appends one, which keeps at most one entry per
// pair. The id is stored without a check against the limitation store.
bool CCorvellJqmGenericCamera::SetGenericCurrentLimitationId(int32_t category, int32_t group, int32_t id) {
  CSimpleLockGuard guard(m_StateLock);
  for (SCurrentLimitation& limitation : m_CurrentLimitations) {
    if (limitation.CategoryId == category && limitation.GroupId == group) {
      limitation.SetId = id;
      return true;
    }
  }
  m_CurrentLimitations.push_back({category, group, id});
  return true;
}

// Takes codecs first and sizes second, because the size step reads the default codec to decide
// which stream a width belongs to. The three lookups that can fail come before any property is
// changed, so a false result leaves the properties as they were.
bool CCorvellJqmGenericCamera::ApplyGenericLimitation() {
  const CStdStr typeName = m_TypeName.GetValue();
  const CStdStr firmware = m_FirmwareVersion.GetValue();
  CGenericLimitationStore* store = CCorvellJqmGenericCamera::FindLimitationStore();
  SGenericLimitation limitation;
  CStdStr text;
  if (store == nullptr || !store->FindLimitation(typeName.c_str(), firmware.c_str(), limitation)) {
    text.Format("TypeName %s Limtation is not found. ", typeName.c_str());
    Log(text.c_str(), eLogError);
    return false;
  }
  int32_t categoryId = 0;
  int32_t groupId = 0;
  if (!store->FindParamSetKind(typeName.c_str(), firmware.c_str(), eLimitationKindImageCodec, &categoryId, &groupId)) {
    text.Format("TypeName %s Codec Setting is not found. ", typeName.c_str());
    Log(text.c_str(), eLogError);
    return false;
  }
  std::list<SLimitationSetMember> members;
  if (!store->GetPreferredCodecMembers(typeName.c_str(), firmware.c_str(), categoryId, groupId, members, false)) {
    text.Format("TypeName %s Codec Category-Group[%d-%d] is not found. ", typeName.c_str(), categoryId, groupId);
    Log(text.c_str(), eLogError);
    return false;
  }
  for (const SLimitationSetMember& member : members) {
    if (member.Kind != eLimitationKindImageCodec) continue;
    const CStdStr codec = ToLowerText(member.Description.c_str());
    // Stays -1 when the description names no codec or names a pair. A pair sets just the default
    // codec, to 2 or 3, and leaves the live, schedule and alarm codecs alone.
    int32_t all = -1;
    if (ContainsText(codec, "jpeg")) {
      // The pairs are tested before plain "jpeg" because they contain that word as well.
      // "JPEG-MPEG4" becomes 2, "MPEG4-JPEG" 3, "JPEG" alone 0 and "MPEG4" alone 1.
      if (ContainsText(codec, "jpeg-mpeg4")) {
        m_DefaultVideoCodec.SetValue(2);
      } else if (ContainsText(codec, "mpeg4-jpeg")) {
        m_DefaultVideoCodec.SetValue(3);
      } else {
        all = 0;
      }
    } else if (ContainsText(codec, "mpeg4")) {
      all = 1;
    }
    if (all < 0) continue;
    // A single codec goes to the default, live, schedule and alarm properties alike, so recording
    // needs no second stream.
    for (TListProperty<int32_t>* property : {&m_DefaultVideoCodec, &m_VideoCodec, &m_ScheduleVideoCodec, &m_AlarmVideoCodec})
      property->SetValue(all);
  }
  for (const SLimitationCategory& category : limitation.Categories) {
    for (const SLimitationGroup& group : category.Groups) {
      SLimitationSet set;
      if (!store->SelectPreferredCodecSet(typeName.c_str(), firmware.c_str(), category.Index, group.Index, set, false))
        continue;
      // Remembers the chosen set so that GetGenericCurrentLimitationId can return it for this
      // group.
      SetGenericCurrentLimitationId(category.Index, group.Index, set.Index);
      for (const SLimitationSetMember& member : set.Members) {
        if (member.Kind != eLimitationKindJpegImageSize && member.Kind != eLimitationKindMpeg4ImageSize) continue;
        const int32_t width = ChosenWidth(member.Description);
        const int32_t codec = m_DefaultVideoCodec.GetValue();
        const bool jpeg = member.Kind == eLimitationKindJpegImageSize;
        // The live, schedule and alarm lists of the member's codec get the same width.
        TListProperty<int32_t>* lists[] = {jpeg ? &m_JpegResolutionList : &m_Mpeg4ResolutionList,
                                           jpeg ? &m_ScheduleJpegResolutionList : &m_ScheduleMpeg4ResolutionList,
                                           jpeg ? &m_AlarmJpegResolutionList : &m_AlarmMpeg4ResolutionList};
        for (TListProperty<int32_t>* list : lists) list->SetValue(width);
        // A width of 0 has gone to the lists above but must not replace the default resolutions.
        if (width <= 0) continue;
        // In mode 2 JPEG is the main stream and MPEG4 the secondary one; mode 3 is the reverse. A
        // 640 wide MPEG4 member in mode 2 therefore sets the secondary default resolution. Modes 0
        // and 1 have a main stream only.
        const bool main = jpeg ? codec == 0 || codec == 2 : codec == 1 || codec == 3;
        const bool secondary = jpeg ? codec == 3 : codec == 2;
        if (main) m_DefaultResolution.SetValue(width);
        if (secondary) m_DefaultResolutionSecondary.SetValue(width);
      }
    }
  }
  return true;
}

// Collects the settings of the groups' sets as "path?name=value&name=value", without the
// "/command/" that SendPropertyRequest adds. It also updates the bit rate and quality ranges in
// the camera parameters, so a caller that needs those ranges must read them afterwards.
bool CCorvellJqmGenericCamera::BuildLimitationCommands(std::vector<CStdStr>& commands) {
  const CStdStr typeName = m_TypeName.GetValue();
  const CStdStr firmware = m_FirmwareVersion.GetValue();
  CGenericLimitationStore* store = CCorvellJqmGenericCamera::FindLimitationStore();
  SGenericLimitation limitation;
  if (store == nullptr || !store->FindLimitation(typeName.c_str(), firmware.c_str(), limitation)) {
    CStdStr text;
    text.Format("TypeName %s Limtation is not found. ", typeName.c_str());
    Log(text.c_str(), eLogError);
    return false;
  }
  const SObvCoreDeviceId self = GetDeviceId();
  for (const SLimitationCategory& category : limitation.Categories) {
    for (const SLimitationGroup& group : category.Groups) {
      SLimitationSet set;
      if (!store->GetLimitationCodecGroup(self, category.Index, group.Index, set, true)) continue;
      for (const SLimitationSetMember& member : set.Members) {
        // Bit rate and JPEG level members produce no command. Their first item moves the bounds
        // that SendPropertyRequest later scales a quality percentage with.
        if (member.Kind == eLimitationKindMpeg4BitRate || member.Kind == eLimitationKindJpegLevel) {
          if (member.Items.empty()) continue;
          const SLimitationItem& first = member.Items.front();
          ChangeParameters([&](SGenericCameraParameters& parameters) {
            SGenericRange& range =
                member.Kind == eLimitationKindMpeg4BitRate ? parameters.M4BitrateRange : parameters.JpQualityRange;
            // A bound of 0 or less counts as not given and keeps the present one.
            if (first.Maximum > 0) range.Maximum = first.Maximum;
            if (first.Minimum > 0) range.Minimum = first.Minimum;
          });
          continue;
        }
        // Among the remaining members, just those of unknown kind are sent from here.
        if (member.Kind != eLimitationKindUnknown || member.Items.empty()) continue;
        CStdStr path;
        CStdStr assignment;
        // A single item leaves no choice and its id is used. With several items, 0 asks for the
        // parameter's default, and the first item's id is tried if that default yields no setting.
        // A refused parameter is not tried again.
        ELimitationParameter written = FormatLogged(*this, group, path, assignment, member.ParamSetIndex,
                                                    member.Items.size() == 1 ? member.Items.front().Id : 0);
        if (written == ELimitationParameter::Missing && member.Items.size() > 1)
          written = FormatLogged(*this, group, path, assignment, member.ParamSetIndex, member.Items.front().Id);
        if (written != ELimitationParameter::Written) continue;
        // Settings for the same path share one request: "a.cgi?x=1" followed by y=2 becomes
        // "a.cgi?x=1&y=2".
        auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const CStdStr& candidate) { return ContainsText(candidate, path.c_str()); });
        if (command != commands.end()) {
          *command += "&" + assignment;
        } else {
          commands.push_back(path + "?" + assignment);
        }
      }
      // An order applies to all commands collected so far, including those of earlier groups.
      // Without one they keep the order in which they were found.
      if (set.Order.empty()) continue;
      std::vector<std::string> names;
      SplitToStrings(set.Order.c_str(), ",\"", names);
      std::vector<CStdStr> ordered;
      for (const std::string& name : names) {
        // Moves the commands containing the name to the back and keeps the relative order on both
        // sides. With order "b,a", the commands a, c, b end up as b, a, c.
        auto moved = std::stable_partition(commands.begin(), commands.end(), [&](const CStdStr& candidate) {
          return !ContainsText(candidate, name.c_str());
        });
        ordered.insert(ordered.end(), moved, commands.end());
        // Taking the moved commands out keeps a command that matches two names from being placed
        // twice.
        commands.erase(moved, commands.end());
      }
      // Commands that the order does not name follow at the end.
      ordered.insert(ordered.end(), commands.begin(), commands.end());
      commands = std::move(ordered);
    }
  }
  // False also means that there is simply nothing to send; the ranges may have changed all the
  // same.
  return !commands.empty();
}

// Builds two request beginnings from the group that holds "ExpComp", one for each of two exposure
// options. If no group yields a path, the result is still true and both texts stay as the caller
// passed them.
bool CCorvellJqmGenericCamera::BuildExposureCommands(CStdStr& first, CStdStr& second) {
  CStdStr model;
  int32_t revision = 0;
  {
    // Copies model and revision together under the lock, so that they belong to the same
    // description and the store is searched without holding it.
    CSimpleLockGuard guard(m_StateLock);
    model = m_Parameters.Model;
    revision = m_Parameters.Revision;
  }
  CGenericLimitationStore* store = CCorvellJqmGenericCamera::FindLimitationStore();
  SGenericLimitation limitation;
  if (store == nullptr || !store->GetLimitationCategory(model.c_str(), revision, "camera", limitation, false)) {
    CStdStr text;
    text.Format("TypeName [%s] Category [camera] Limtation is not found. ", model.c_str());
    Log(text.c_str(), eLogError);
    return false;
  }
  for (const SLimitationCategory& category : limitation.Categories) {
    for (const SLimitationGroup& group : category.Groups) {
      auto exposure = std::find_if(group.ParamSets.begin(), group.ParamSets.end(),
                                   [](const SLimitationParamSet& parameter) { return parameter.Name == "ExpComp"; });
      if (exposure == group.ParamSets.end()) continue;
      int32_t valueA = 0;
      int32_t valueB = 0;
      // If several options share a type, the last one counts; a value left at 0 means that there
      // is no such option.
      for (const SLimitationItem& option : exposure->Items) {
        if (option.Type == 1) valueA = option.Id;
        if (option.Type == 3) valueB = option.Id;
      }
      // Searches the sets from the back, so the last set that allows the value wins. The pointer
      // refers into the local limitation and must not outlive this call.
      const auto lastSetAllowing = [&](int32_t value) -> const SLimitationSet* {
        if (value == 0) return nullptr;
        for (auto set = group.Sets.rbegin(); set != group.Sets.rend(); ++set) {
          for (const SLimitationSetMember& member : set->Members)
            if (AllowsValue(member, value)) return &*set;
        }
        return nullptr;
      };
      CStdStr path;
      CStdStr assignment;
      // The result is ignored because the path alone is needed, and it is set even if the option
      // itself gives no assignment.
      FormatLogged(*this, group, path, assignment, exposure->Index, valueA);
      if (path.empty()) continue;
      // Joins the first setting of each usable member of the set. Members that allow the skipped
      // value are left out, which keeps the exposure setting itself out of the text.
      const auto commandText = [&](const SLimitationSet* set, int32_t skipped) {
        CStdStr text;
        if (set == nullptr) return text;
        for (const SLimitationSetMember& member : set->Members) {
          if (member.Items.empty() || AllowsValue(member, skipped)) continue;
          CStdStr itemPath;
          CStdStr itemAssignment;
          if (FormatLogged(*this, group, itemPath, itemAssignment, member.ParamSetIndex, member.Items.front().Id) !=
              ELimitationParameter::Written)
            continue;
          if (ContainsText(itemAssignment, "BLComp") || ContainsText(itemAssignment, "DayNight")) continue;
          // Each setting brings its own "&", so a non-empty text ends with one. Without a set, the
          // command is just the path and "?".
          text += itemAssignment + "&";
        }
        return text;
      };
      first = "/command/" + path + "?" + commandText(lastSetAllowing(valueA), valueA);
      second = "/command/" + path + "?" + commandText(lastSetAllowing(valueB), valueB);
      break;
    }
  }
  return true;
}
