/*
 * Serves the image group's commands. Three of them build an image on a worker thread and file it
 * in the calling page's resource table under a new rid: from width, height and RGBA arguments,
 * from PNG or ICO bytes, or from a file path. The other two read a filed image back by rid. Every
 * builder goes through make_image_on_worker, which finds the page's table first and then hands the
 * call and one argument reader to the worker. keep_image then files the result or answers its
 * error.
 */
#include <fmt/format.h>

#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/groups/image_codec.h"
#include "shell/groups/image_file.h"
#include "shell/groups/image_resource.h"

namespace tc {

namespace {

// Files the image under a new rid and answers the rid.
CommandResult keep_image(const SharedResourceTable& table, Result<Image> image) {
    // A failed build is answered with its error, and nothing is filed.
    if (!image.ok()) return image.take_error();
    auto resource = std::make_shared<ImageResource>(std::move(image).value());
    // The table's lock is held only for the add, and the new rid is the command's answer.
    return JsonValue(unwrap(table->lock())->add(std::move(resource)));
}

// Moves the call to a worker, where `work` reads its arguments and builds the image; the
// page's bytes are converted and decoded there, off the main thread.
CommandResult make_image_on_worker(const GroupHandle& app, Invoke& call,
                                   Result<Image> (*work)(const Invoke& call)) {
    // The table is found here, before `call` is moved away, so a page without a table is refused
    // before any worker is used.
    TC_ASSIGN_OR_RETURN(SharedResourceTable table, page_resources(app, call));
    // The call moves into shared ownership so the worker's closure keeps it alive after this
    // function returns.
    auto owned = std::make_shared<Invoke>(std::move(call));
    return answer_on_worker(*owned, [owned, work, table = std::move(table)]() -> CommandResult {
        return keep_image(table, work(*owned));
    });
}

Result<Image> image_from_new_args(const Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::uint32_t width, args.get<std::uint32_t>("width"));
    TC_ASSIGN_OR_RETURN(std::uint32_t height, args.get<std::uint32_t>("height"));
    // The size is bounded before the `rgba` argument is converted, so an oversized width or height
    // fails before its pixel bytes are read.
    TC_TRY(check_image_size(width, height));
    TC_ASSIGN_OR_RETURN(Bytes rgba, args.get<Bytes>("rgba"));
    return image_from_rgba(std::move(rgba), width, height);
}

// The file contents come as a raw byte body, or as `bytes` (an array of numbers).
Result<Image> image_from_bytes_args(const Invoke& call) {
    // A raw body wins: the `bytes` argument is read only when the call has no raw body.
    if (const Bytes* raw = raw_bytes(call)) return decode_image(*raw);
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(Bytes bytes, args.get<Bytes>("bytes"));
    return decode_image(bytes);
}

Result<Image> image_from_path_args(const Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::string path, args.get<std::string>("path"));
    // A failed read answers with its error, and decode_image sees only what read_image_file
    // returned.
    TC_ASSIGN_OR_RETURN(Bytes bytes, read_image_file(path));
    return decode_image(bytes);
}

CommandResult image_new(const GroupHandle& app, Invoke& call) {
    return make_image_on_worker(app, call, image_from_new_args);
}

CommandResult image_from_bytes(const GroupHandle& app, Invoke& call) {
    return make_image_on_worker(app, call, image_from_bytes_args);
}

CommandResult image_from_path(const GroupHandle& app, Invoke& call) {
    return make_image_on_worker(app, call, image_from_path_args);
}

Result<std::shared_ptr<ImageResource>> image_argument(const GroupHandle& app, const Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<ResourceId>("rid"));
    TC_ASSIGN_OR_RETURN(SharedResourceTable table, page_resources(app, call));
    // get_as refuses a rid that names a resource of another kind.
    return unwrap(table->lock())->get_as<ImageResource>(rid);
}

CommandResult image_rgba(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(auto image, image_argument(app, call));
    return image->image().rgba;
}

CommandResult image_size(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(auto image, image_argument(app, call));
    // Answers an object with the image's width and height.
    return JsonValue{{"width", image->image().width}, {"height", image->image().height}};
}

// The commands by name, listed in name order.
constexpr CommandEntry kImageCommands[] = {
    {"from_bytes", image_from_bytes},
    {"from_path", image_from_path},
    {"new", image_new},
    {"rgba", image_rgba},
    {"size", image_size},
};

}  // namespace

std::unique_ptr<CommandGroup> build_image_plugin() {
    auto group = std::make_unique<CommandGroup>("image");
    // The group has no set-up; the table dispatcher runs each command by its name.
    group->set_dispatcher(table_dispatcher(kImageCommands));
    return group;
}

std::vector<std::string_view> image_command_names() { return names_of(kImageCommands); }

}  // namespace tc
