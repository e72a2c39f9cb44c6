/*
 * Gives the admin pages their data and takes their edits to tables, items, item pictures and
 * payment or other providers' records, with the work itself left to the restaurant::admin_*
 * functions and their neighbours. A command reads its arguments by name, passes them on with the
 * service, and answers with the value that comes back. An error on the way ends the command at
 * TRY_ASSIGN. No state is kept between commands.
 */
#include "restaurant-core/src/service/admin/item_pictures.hpp"
#include "restaurant-core/src/service/admin/outlet_admin.hpp"
#include "restaurant-pos/src/commands/handlers.hpp"

namespace tovira::commands {

Answer admin_data(const CommandInput& input) {
  TRY_ASSIGN(const pos::JsonValue data, restaurant::admin_data_value(input.service()));
  return record_answer(data);
}

Answer admin_save_table(const CommandInput& input) {
  // Not const, unlike the values that are only read: a const value would make the std::move below
  // fall back to a copy.
  TRY_ASSIGN(pos::JsonValue saved,
             restaurant::admin_save_table(input.service(), input.record<restaurant::AdminTableInput>("input")));
  return value_answer(std::move(saved));
}

// Looks the item up by the code given; what happens to an unknown code is decided in
// admin_item_value, and its error is passed on unchanged.
Answer admin_get_item(const CommandInput& input) {
  TRY_ASSIGN(const pos::JsonValue item, restaurant::admin_item_value(input.service(), input.text("itemCode")));
  return record_answer(item);
}

Answer admin_save_item(const CommandInput& input) {
  TRY_ASSIGN(pos::JsonValue saved,
             restaurant::admin_save_item(input.service(), input.record<restaurant::AdminItemInput>("input")));
  return value_answer(std::move(saved));
}

// Works on the sizes and default price sent with the call, not on an item code, so the page can
// ask with values still being edited.
Answer size_options(const CommandInput& input) {
  TRY_ASSIGN(pos::JsonValue options,
             restaurant::size_options_value(input.service(), input.record<std::vector<restaurant::SizeInput>>("sizes"),
                                            input.text("defaultPrice")));
  return value_answer(std::move(options));
}

Answer admin_providers(const CommandInput& input) {
  TRY_ASSIGN(const pos::JsonValue providers, restaurant::admin_providers_value(input.service()));
  return record_answer(providers);
}

Answer admin_save_provider(const CommandInput& input) {
  TRY_ASSIGN(pos::JsonValue saved,
             restaurant::admin_save_provider(input.service(), input.record<restaurant::AdminProviderInput>("input")));
  return value_answer(std::move(saved));
}

Answer item_images(const CommandInput& input) {
  TRY_ASSIGN(const pos::JsonValue images, restaurant::item_images_value(input.service()));
  return record_answer(images);
}

Answer admin_item_image(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::ItemImage image, restaurant::admin_item_image(input.service(), input.text("itemCode")));
  return record_answer(restaurant::item_image_json(image));
}

// Answers in the same JSON form as admin_item_image, so a page can show the returned picture with
// the code it uses for a read one.
Answer admin_save_item_image(const CommandInput& input) {
  TRY_ASSIGN(const restaurant::ItemImage image,
             restaurant::admin_save_item_image(input.service(), input.record<restaurant::ItemImageInput>("input")));
  return record_answer(restaurant::item_image_json(image));
}

}  // namespace tovira::commands
