#pragma once

// The object type of the player's JSON: members in insertion order, as nlohmann's ordered_map keeps
// them, with a hash index once an object grows, so that parsing or filling an object of n members
// costs O(n) rather than O(n²). A file of 200,000 play counts or a catalog row of 300,000 members
// would otherwise be compared key by key for every member added.
//
// Semantics follow nlohmann::ordered_map exactly: emplace keeps the existing member, operator[] of a
// repeated key during a parse finds the first member (so the last value wins in the first place),
// the range constructor and emplace_back append without looking (lookups find the first of equal
// keys), and erasing shifts the later members forward.

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/ordered_map.hpp>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap : private std::vector<std::pair<const Key, T>, Allocator>
{
public:
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using reverse_iterator = typename Container::reverse_iterator;
    using const_reverse_iterator = typename Container::const_reverse_iterator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using value_type = typename Container::value_type;
    using reference = typename Container::reference;
    using const_reference = typename Container::const_reference;
    using allocator_type = Allocator;
    using key_compare = std::equal_to<>;

    // Below this many members a scan is as quick as a hash and the object carries no index: most
    // records are small.
    static constexpr size_type INDEX_FROM = 32;

    IndexedOrderedMap() noexcept(noexcept(Container())) : Container{} {}
    explicit IndexedOrderedMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc}
    {}
    template <class It>
    IndexedOrderedMap(It first, It last, const Allocator& alloc = Allocator()) : Container{first, last, alloc}
    {
        reindex();
    }
    IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : Container{init, alloc}
    {
        reindex();
    }

    using Container::back;
    using Container::begin;
    using Container::capacity;
    using Container::cbegin;
    using Container::cend;
    using Container::crbegin;
    using Container::crend;
    using Container::empty;
    using Container::end;
    using Container::front;
    using Container::get_allocator;
    using Container::max_size;
    using Container::rbegin;
    using Container::rend;
    using Container::reserve;
    using Container::size;

    const Container& members() const { return *this; }

    void clear() noexcept
    {
        Container::clear();
        buckets.clear();
    }

    // Appends without looking for the key: for callers that know every key is new.
    template <class... Args> reference emplace_back(Args&&... args)
    {
        Container::emplace_back(std::forward<Args>(args)...);
        indexLast();
        return Container::back();
    }

    std::pair<iterator, bool> emplace(const key_type& key, T&& t)
    {
        if (const auto at = position(key); at != size()) return {begin() + difference_type(at), false};
        Container::emplace_back(key, std::forward<T>(t));
        indexLast();
        return {std::prev(end()), true};
    }

    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& t)
    {
        if (const auto at = position(key); at != size()) return {begin() + difference_type(at), false};
        Container::emplace_back(std::forward<KeyType>(key), std::forward<T>(t));
        indexLast();
        return {std::prev(end()), true};
    }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }

    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    T& operator[](KeyType&& key)
    {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }

    const T& operator[](const key_type& key) const { return at(key); }

    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const T& operator[](KeyType&& key) const
    {
        return at(std::forward<KeyType>(key));
    }

    template <class KeyType> T& at(const KeyType& key)
    {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("key not found");
        return found->second;
    }

    template <class KeyType> const T& at(const KeyType& key) const
    {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("key not found");
        return found->second;
    }

    template <class KeyType> size_type count(const KeyType& key) const
    {
        return position(key) != size() ? 1 : 0;
    }

    template <class KeyType> iterator find(const KeyType& key)
    {
        return begin() + difference_type(position(key));
    }

    template <class KeyType> const_iterator find(const KeyType& key) const
    {
        return begin() + difference_type(position(key));
    }

    template <class KeyType, std::enable_if_t<!std::is_convertible_v<KeyType, const_iterator>, int> = 0>
    size_type erase(const KeyType& key)
    {
        const auto at = position(key);
        if (at == size()) return 0;
        erase(begin() + difference_type(at));
        return 1;
    }

    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }

    // Linear, as the shift of the later members already is: the index is built again.
    iterator erase(iterator first, iterator last)
    {
        if (first == last) return first;
        const auto offset = std::distance(begin(), first);
        const auto affected = std::distance(first, last);
        // Keys are const, so the later members are rebuilt in place rather than assigned.
        for (auto it = first; std::next(it, affected) != end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, affected))};
        }
        Container::resize(size() - size_type(affected));
        reindex();
        return begin() + offset;
    }

    std::pair<iterator, bool> insert(value_type&& value)
    {
        return emplace(value.first, std::move(value.second));
    }

    std::pair<iterator, bool> insert(const value_type& value)
    {
        if (const auto at = position(value.first); at != size())
            return {begin() + difference_type(at), false};
        Container::push_back(value);
        indexLast();
        return {std::prev(end()), true};
    }

    template <class InputIt,
              class = std::enable_if_t<std::is_convertible_v<
                  typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
    void insert(InputIt first, InputIt last)
    {
        for (auto it = first; it != last; ++it)
            insert(*it);
    }

    friend bool operator==(const IndexedOrderedMap& a, const IndexedOrderedMap& b)
    {
        return a.members() == b.members();
    }
    friend auto operator<=>(const IndexedOrderedMap& a, const IndexedOrderedMap& b)
    {
        return a.members() <=> b.members();
    }

private:
    using Slot = std::uint32_t;
    static constexpr Slot FREE = std::numeric_limits<Slot>::max();

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // The position of the first member with that key, or size() when there is none.
    template <class KeyType> size_type position(const KeyType& key) const
    {
        const std::string_view wanted(key);
        if (buckets.empty()) {
            for (size_type i = 0; i < size(); ++i)
                if (keyAt(i) == wanted) return i;
            return size();
        }
        const std::size_t mask = buckets.size() - 1;
        for (std::size_t slot = hashOf(wanted) & mask;; slot = (slot + 1) & mask) {
            const Slot at = buckets[slot];
            if (at == FREE) return size();
            if (keyAt(at) == wanted) return at;
        }
    }

    std::string_view keyAt(size_type i) const { return Container::operator[](i).first; }

    // Records the member at `at`; a key already indexed keeps its first position.
    void place(size_type at)
    {
        const std::string_view key = keyAt(at);
        const std::size_t mask = buckets.size() - 1;
        for (std::size_t slot = hashOf(key) & mask;; slot = (slot + 1) & mask) {
            if (buckets[slot] == FREE) {
                buckets[slot] = Slot(at);
                return;
            }
            if (keyAt(buckets[slot]) == key) return;
        }
    }

    void indexLast()
    {
        if (!buckets.empty() && 2 * size() <= buckets.size())
            place(size() - 1);
        else
            reindex();
    }

    // At most half the buckets are taken, so every probe ends at a free one.
    void reindex()
    {
        buckets.clear();
        if (size() < INDEX_FROM || size() >= FREE / 4) return;
        buckets.assign(std::bit_ceil(4 * size()), FREE);
        for (size_type i = 0; i < size(); ++i)
            place(i);
    }

    std::vector<Slot> buckets;
};
